{ licence_check.dpr: a licensed program, for Delphi and Free Pascal, to start
  yours from. It finds its licence file, checks it with the vendor's public
  key built in (vendor_key.inc: replace it with your own) against this
  computer, and either says whom it is licensed to or tells why not.

  Where it looks for example.licence, the first VALID one taken:
    1. the file named by the environment variable SYSTEMID_EXAMPLE_LICENCE;
    2. beside the program;
    3. $XDG_CONFIG_HOME/systemid-example/ (~/.config/systemid-example/), on
       Windows %APPDATA%\systemid-example\;
    4. /etc/systemid-example/, on Windows %PROGRAMDATA%\systemid-example\.
  The last two are this vendor's own folders (LicenceFolder): name yours
  after yourself, so that no other vendor's licence file of the same name
  is taken for yours.

  Your revocation list, when you have one, is the file revocations.txt
  beside the program: ship the newest with each version (or fetch it from
  your server and store it there). A licence it names is refused
  (sloRevoked); a list that does not verify with your key is refused too
  (sloTampered), as is a file that is there but cannot be read, or is empty.
  No file: no list.

  Build:  fpc -Mdelphi licence_check.dpr    (Free Pascal; SystemId.pas and
                                             vendor_key.inc beside it)
          dcc64 licence_check.dpr           (Delphi; systemid.dll beside the .exe)
    -dALLOW_NAME_ONLY  accept a licence for this computer's name alone
                       (any computer can be given that name);
    -dANY_SOURCE       accept network adapters from any source, such as a
                       made-up /sys/class/net in a test. A real program
                       leaves it off.
  Run:    licence_check
  Exit:   0 licensed: "Licensed to ...", the licence file and the features
            on standard output;
          1 not licensed: the reason on standard error (what to send to the
            vendor included);
          2 out of memory. }
program licence_check;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$H+}
{$ENDIF}
{$APPTYPE CONSOLE}

uses
  SysUtils, SystemId;

{$I vendor_key.inc}

const
  Product = 'System Id Example';
  LicenceFileName = 'example.licence';
  LicenceVariable = 'SYSTEMID_EXAMPLE_LICENCE';
  LicenceFolder = 'systemid-example'; { the vendor's own licence folder }
  { This release: 2026-12-01, seconds since 1970 UTC. A licence whose
    Updates-Until is earlier does not cover it. }
  ReleaseDate = 1796083200;
  { The vendor's revocation list, beside the program. }
  RevocationsFile = 'revocations.txt';
  Flags = 0
    {$IFDEF ALLOW_NAME_ONLY} or SYSTEMID_LICENCE_ALLOW_NAME_ONLY {$ENDIF}
    {$IFDEF ANY_SOURCE} or SYSTEMID_LICENCE_ANY_SOURCE {$ENDIF};

type
  { The revocation list is there but could not be read. }
  EListUnreadable = class(Exception);

{ The text of the vendor's revocation list, the file RevocationsFile beside
  the program: '' when there is no such file (no list). Raises
  EListUnreadable when it is there but cannot be read, or is empty (the
  unit takes '' for no list). }
function Revocations: string;
var
  Path: string;
  Handle: THandle;
  Bytes: UTF8String;
  Done, Count: Integer;
begin
  Result := '';
  Path := ExtractFilePath(ParamStr(0)) + RevocationsFile;
  if not FileExists(Path) and not DirectoryExists(Path) then
    Exit;
  Handle := FileOpen(Path, fmOpenRead or fmShareDenyNone);
  if Handle = THandle(-1) then
    raise EListUnreadable.Create(Path);
  try
    Done := 0;
    SetLength(Bytes, 4096);
    repeat
      if Done = Length(Bytes) then
        SetLength(Bytes, 2 * Length(Bytes));
      Count := FileRead(Handle, Bytes[Done + 1], Length(Bytes) - Done);
      if Count < 0 then
        raise EListUnreadable.Create(Path);
      Inc(Done, Count);
    until Count = 0;
  finally
    FileClose(Handle);
  end;
  if Done = 0 then
    raise EListUnreadable.Create(Path);
  SetLength(Bytes, Done);
  Result := string(Bytes);
end;

{ The program itself, once licensed. }
procedure Run(Licence: TSystemIdLicence);
var
  Licensee: string;
  Features: TArray<string>;
  Line: string;
  Feature: Integer;
begin
  if Licence.TryGet('Licensee', 0, Licensee) then
    WriteLn('Licensed to ', Licensee, '.')
  else
    WriteLn('Licensed.');
  WriteLn('Licence file: ', Licence.Path);
  Features := Licence.Features;
  if Length(Features) = 0 then
    Line := 'none'
  else
  begin
    Line := Features[0];
    for Feature := 1 to High(Features) do
      Line := Line + ' ' + Features[Feature];
  end;
  WriteLn('Features: ', Line);
end;

var
  Licence: TSystemIdLicence;
  List: string;
begin
  try
    { No list without the file, but a file that is there and cannot be
      read is no reason to run without it. }
    try
      List := Revocations;
    except
      on EListUnreadable do
      begin
        WriteLn(ErrOutput, 'The revocation list ', RevocationsFile,
          ' beside this program could not be read: reinstall the program.');
        ExitCode := 1;
        Exit;
      end;
    end;
    Licence := TSystemIdLicence.Load(LicenceFileName, LicenceVariable, VendorPublicKey, Product,
      ReleaseDate, Flags, SYSTEMID_NOW, List, LicenceFolder);
    try
      if Licence.Valid then
        Run(Licence)
      else
      begin
        { Every other outcome, no licence file found included: the reason
          says what is wrong and what to send to the vendor. }
        Write(ErrOutput, Licence.Reason);
        ExitCode := 1;
      end;
    finally
      Licence.Free;
    end;
  except
    on EOutOfMemory do
    begin
      WriteLn(ErrOutput, 'Out of memory.');
      ExitCode := 2;
    end;
  end;
end.
