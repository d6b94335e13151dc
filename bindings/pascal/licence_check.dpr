{ Checks a signed licence with libsystemid, from Delphi or Free Pascal.

  Prints this computer's System Id (of its first physical network adapter,
  or of its name alone when it has none), then checks the licence in
  LICENCE-FILE with the vendor's public key in KEY-FILE (in a real program
  the key is built in) and says what it found.

  Build:  fpc -Mdelphi licence_check.dpr            (Free Pascal, Linux)
          dcc32 licence_check.dpr / dcc64 ...       (Delphi, Windows; systemid.dll beside the .exe)
  Run:    licence_check [LICENCE-FILE KEY-FILE]
  Exit:   0 licensed (or no licence given), 1 not licensed, 2 the network
          adapters could not be read. }
program licence_check;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}
{$APPTYPE CONSOLE}

uses
  Classes, SysUtils, SystemId;

const
  Product = 'Quorvane Designer';

{ A file's text, taken as UTF-8 (as licences are written). }
function ReadText(const Path: string): string;
var
  Stream: TFileStream;
  Bytes: UTF8String;
begin
  Stream := TFileStream.Create(Path, fmOpenRead or fmShareDenyWrite);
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
  Ids: TArray<string>;
  Outcome: TSystemIdLicenceOutcome;
begin
  try
    { One reading of the machine gives every System Id it has. }
    Ids := SystemIds;
    if Length(Ids) > 1 then
      WriteLn('System Id: ', Ids[1])
    else
      { Entry 0 stands for the computer name alone: any computer of that
        name gives it. }
      WriteLn('System Id: ', Ids[0], ' (no physical network adapter: the computer name alone)');
  except
    on E: ESystemIdUnreadable do
    begin
      WriteLn(ErrOutput, E.Message);
      Halt(2);
    end;
  end;
  if ParamCount < 2 then
    Exit;

  Outcome := LicenceCheck(ReadText(ParamStr(1)), ReadText(ParamStr(2)), Product);
  WriteLn(LicenceOutcomeText(Outcome));
  case Outcome of
    sloValid: ExitCode := 0;
    sloAdaptersUnreadable: ExitCode := 2;
  else
    ExitCode := 1;
  end;
end.
