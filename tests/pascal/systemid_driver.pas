{ Runs one function of the SystemId unit and prints its answer, for
  tests/e2e/pascal_e2e.sh to compare with the systemid program.

    systemid_driver version
    systemid_driver ids                    each System Id, one per line
    systemid_driver find ID                the index, or -1
    systemid_driver compose INDEX
    systemid_driver check LICENCE-FILE KEY-FILE PRODUCT NOW FLAGS
                                           the outcome's value and name
    systemid_driver field LICENCE-FILE KEY-FILE NAME INDEX

  ESystemIdUnreadable prints "unreadable: " and its message, exit status 2;
  ELicenceNotVerified prints "not verified", exit status 3. }
program systemid_driver;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

uses
  Classes, SysUtils, TypInfo, SystemId;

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

var
  Command, Value: string;
  Id: string;
  Outcome: TSystemIdLicenceOutcome;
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
        StrToInt64(ParamStr(5)), StrToInt(ParamStr(6)));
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
  end;
end.
