{ Runs one function of the SystemId unit and prints its answer, for
  tests/e2e/pascal_e2e.sh to compare with the systemid program.

    systemid_driver version
    systemid_driver ids                    each System Id, one per line
    systemid_driver find ID                the index, or -1
    systemid_driver compose INDEX
    systemid_driver check LICENCE-FILE KEY-FILE PRODUCT NOW FLAGS [LIST-FILE]
                                           the outcome's value and name
    systemid_driver field LICENCE-FILE KEY-FILE NAME INDEX
    systemid_driver open LICENCE-FILE KEY-FILE PRODUCT NOW RELEASE-DATE FLAGS [LIST-FILE]
    systemid_driver load FILE-NAME VARIABLE KEY-FILE PRODUCT NOW RELEASE-DATE FLAGS [LIST-FILE|- [FOLDER]]
                                           through TSystemIdLicence (VARIABLE
                                           '' for none): what it holds, the
                                           reason last, as it is; LIST-FILE
                                           the vendor's revocation list
    systemid_driver layout                 the size of systemid_licence_options
                                           and its fields' offsets
    systemid_driver outcomes               each TSystemIdLicenceOutcome: its
                                           value, name and sentence, tab-separated

  ESystemIdUnreadable prints "unreadable: " and its message, exit status 2;
  ELicenceNotVerified prints "not verified", exit status 3; EOutOfMemory
  prints "out of memory", exit status 4. }
program systemid_driver;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

uses
  Classes, SysUtils, TypInfo, SystemId;

{ What a licence object holds, one line each, the reason last:
    outcome: VALUE NAME
    entry: MATCHED-ENTRY
    verified: yes|no
    path: PATH
    licensee: VALUE|none|not verified
    features: F1 F2|none|not verified
    reason:
    REASON }
procedure Show(Licence: TSystemIdLicence);
var
  Value, Line: string;
  Feature: string;
begin
  WriteLn('outcome: ', Licence.OutcomeCode, ' ',
    GetEnumName(TypeInfo(TSystemIdLicenceOutcome), Ord(Licence.Outcome)));
  WriteLn('entry: ', Licence.MatchedEntry);
  if Licence.Verified then
    WriteLn('verified: yes')
  else
    WriteLn('verified: no');
  WriteLn('path: ', Licence.Path);
  try
    if Licence.TryGet('Licensee', 0, Value) then
      WriteLn('licensee: ', Value)
    else
      WriteLn('licensee: none');
  except
    on ELicenceNotVerified do
      WriteLn('licensee: not verified');
  end;
  try
    Line := '';
    for Feature in Licence.Features do
      Line := Line + ' ' + Feature;
    if Line = '' then
      Line := ' none';
    WriteLn('features:', Line);
  except
    on ELicenceNotVerified do
      WriteLn('features: not verified');
  end;
  WriteLn('reason:');
  Write(Licence.Reason);
end;

{ The layout of the options record, as C's offsetof gives it. }
procedure ShowLayout;
var
  Options: systemid_licence_options;
  Base: NativeUInt;
begin
  Base := NativeUInt(@Options);
  WriteLn(SizeOf(Options), ' ', NativeUInt(@Options.size) - Base, ' ',
    NativeUInt(@Options.product) - Base, ' ', NativeUInt(@Options.now) - Base, ' ',
    NativeUInt(@Options.release_date) - Base, ' ', NativeUInt(@Options.flags) - Base, ' ',
    NativeUInt(@Options.padding) - Base, ' ', NativeUInt(@Options.revocations) - Base, ' ',
    NativeUInt(@Options.reserved) - Base, ' ', NativeUInt(@Options.folder) - Base, ' ', NativeUInt(@Options.program_folder) - Base);
end;

{ A file's text, taken as UTF-8. }
function ReadText(const Path: string): string;
var
  Stream: TFileStream;
  Bytes: UTF8String;
begin
  Stream := TFileStream.Create(Path, fmOpenRead);
  try
    SetLength(Bytes, Stream.Size);
    if Stream.Size > 0 then
      Stream.ReadBuffer(Bytes[1], Stream.Size);
  finally
    Stream.Free;
  end;
  Result := string(Bytes);
end;

{ The text of the revocation list named by argument Index; '' when there is
  none. }
function ListText(Index: Integer): string;
begin
  if (ParamCount >= Index) and (ParamStr(Index) <> '-') then
    Result := ReadText(ParamStr(Index))
  else
    Result := '';
end;

var
  Command, Value: string;
  Id: string;
  Outcome: TSystemIdLicenceOutcome;
  Licence: TSystemIdLicence;
begin
  Command := ParamStr(1);
  try
    if Command = 'version' then
      WriteLn(SystemIdVersion)
    else if Command = 'ids' then
    begin
      for Id in SystemIds do
        WriteLn(Id);
    end
    else if Command = 'find' then
      WriteLn(FindSystemId(ParamStr(2)))
    else if Command = 'compose' then
      WriteLn(ComposeSystemId(StrToInt64(ParamStr(2))))
    else if Command = 'check' then
    begin
      Outcome := LicenceCheck(ReadText(ParamStr(2)), ReadText(ParamStr(3)), ParamStr(4),
        StrToInt64(ParamStr(5)), StrToInt(ParamStr(6)), ListText(7));
      WriteLn(Ord(Outcome), ' ', GetEnumName(TypeInfo(TSystemIdLicenceOutcome), Ord(Outcome)));
    end
    else if Command = 'field' then
    begin
      if LicenceField(ReadText(ParamStr(2)), ReadText(ParamStr(3)), ParamStr(4),
        StrToInt64(ParamStr(5)), Value) then
        WriteLn('value: ', Value)
      else
        WriteLn('none');
    end
    else if Command = 'open' then
    begin
      Licence := TSystemIdLicence.Open(ReadText(ParamStr(2)), ReadText(ParamStr(3)), ParamStr(4),
        StrToInt64(ParamStr(6)), StrToInt(ParamStr(7)), StrToInt64(ParamStr(5)), ListText(8));
      try
        Show(Licence);
      finally
        Licence.Free;
      end;
    end
    else if Command = 'load' then
    begin
      Licence := TSystemIdLicence.Load(ParamStr(2), ParamStr(3), ReadText(ParamStr(4)),
        ParamStr(5), StrToInt64(ParamStr(7)), StrToInt(ParamStr(8)), StrToInt64(ParamStr(6)),
        ListText(9), ParamStr(10));
      try
        Show(Licence);
      finally
        Licence.Free;
      end;
    end
    else if Command = 'layout' then
      ShowLayout
    else if Command = 'outcomes' then
    begin
      for Outcome := Low(TSystemIdLicenceOutcome) to High(TSystemIdLicenceOutcome) do
        WriteLn(Ord(Outcome), #9, GetEnumName(TypeInfo(TSystemIdLicenceOutcome), Ord(Outcome)),
          #9, LicenceOutcomeText(Outcome));
    end
    else
    begin
      WriteLn(ErrOutput, 'unknown command: ', Command);
      ExitCode := 64;
    end;
  except
    on E: ESystemIdUnreadable do
    begin
      WriteLn('unreadable: ', E.Message);
      ExitCode := 2;
    end;
    on E: ELicenceNotVerified do
    begin
      WriteLn('not verified');
      ExitCode := 3;
    end;
    on E: EOutOfMemory do
    begin
      WriteLn('out of memory');
      ExitCode := 4;
    end;
  end;
end.
