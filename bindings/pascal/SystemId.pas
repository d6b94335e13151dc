{ SystemId.pas: this computer's System Id and signed licences, through
  libsystemid, for Delphi and Free Pascal (in Delphi mode).

  The first part declares the C interface of systemid.h under its C names,
  for whoever wants it as it is. The second wraps it in Pascal: strings
  (UTF-8 converted to and from the program's string type), exceptions for a
  machine that could not be read, and an enumeration for licence outcomes.

    uses SystemId;
    ...
    case LicenceCheck(LicenceText, PublicKeyPem, 'Quorvane Designer') of
      sloValid: RunProgram;
    else
      ShowMessage('Not licensed');
    end;

  The library: systemid.dll beside the program on Windows (32- and 64-bit),
  libsystemid.so.1 on Linux. Every function reads the machine afresh.
  A machine that could not be read completely is never answered as "not
  this computer": the wrappers raise ESystemIdUnreadable. }
unit SystemId;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$H+}
{$ENDIF}

interface

uses
  SysUtils;

const
{$IFDEF MSWINDOWS}
  SystemIdLibrary = 'systemid.dll';
{$ELSE}
  SystemIdLibrary = 'libsystemid.so.1';
{$ENDIF}

  { The interface of systemid.h this unit declares (the newest symbol
    version of libsystemid.so.1). }
  SYSTEMID_INTERFACE_MAJOR = 1;
  SYSTEMID_INTERFACE_MINOR = 2;

  { What systemid_read returns. }
  SYSTEMID_READ_OK = 0;
  SYSTEMID_READ_QUERY_FAILED = 1;       { the adapter query could not be made }
  SYSTEMID_READ_FAILED_PART_WAY = 2;    { the adapter query broke off }
  SYSTEMID_READ_NAME_UNREADABLE = 3;    { the computer name could not be read }
  SYSTEMID_READ_SHORT_OF_RESOURCES = 4; { out of memory or file descriptors }
  SYSTEMID_READ_NO_OUTPUT = 5;          { reading was nil }

  { What systemid_licence_check found. }
  SYSTEMID_LICENCE_VALID = 0;
  SYSTEMID_LICENCE_NOT_THIS_COMPUTER = 1;
  SYSTEMID_LICENCE_EXPIRED = 2;
  SYSTEMID_LICENCE_NOT_YET_VALID = 3;
  SYSTEMID_LICENCE_OTHER_PRODUCT = 4;
  SYSTEMID_LICENCE_BAD_SIGNATURE = 5;
  SYSTEMID_LICENCE_MALFORMED = 6;
  SYSTEMID_LICENCE_BAD_KEY = 7;
  SYSTEMID_LICENCE_ADAPTERS_UNREADABLE = 8;
  SYSTEMID_LICENCE_UNTRUSTED_MACHINE = 9;
  SYSTEMID_LICENCE_CLOCK_BEHIND = 10;
  SYSTEMID_LICENCE_TAMPERED = 11;
  SYSTEMID_LICENCE_UNKNOWN_FLAGS = 12;

  { now: the system clock. }
  SYSTEMID_NOW = -1;
  { Flag: accept the adapters from any source (see systemid.h). }
  SYSTEMID_LICENCE_ANY_SOURCE = 1;
  { Flag: accept a match on the computer name alone, entry 0 (see systemid.h). }
  SYSTEMID_LICENCE_ALLOW_NAME_ONLY = 2;
  { The longest licence text that is read; a longer one is malformed. }
  SYSTEMID_LICENCE_MAX_SIZE = 65536;

type
  { C's size_t. }
  size_t = NativeUInt;

  { count texts of a reading, entry by entry. }
  PSystemIdTexts = ^TSystemIdTexts;
  TSystemIdTexts = array[0..MaxInt div SizeOf(PAnsiChar) - 1] of PAnsiChar;

  { One reading of this computer, filled by systemid_read. }
  Psystemid_reading = ^systemid_reading;
  PPsystemid_reading = ^Psystemid_reading;
  systemid_reading = record
    count: Int64;             { the entries: 1 + the physical adapters }
    computer_name: PAnsiChar; { the computer name the Ids are made of }
    addresses: PSystemIdTexts; { count address texts; entry 0 is '' }
    ids: PSystemIdTexts;       { count System Ids, entry by entry }
  end;

{ The C interface: texts are UTF-8, NUL-terminated. }
function systemid_count: Int64; cdecl;
  external SystemIdLibrary name 'systemid_count';
function systemid_compose(index: Int64; buffer: PAnsiChar; size: size_t): Int64; cdecl;
  external SystemIdLibrary name 'systemid_compose';
function systemid_find(id: PAnsiChar): Int64; cdecl;
  external SystemIdLibrary name 'systemid_find';
function systemid_version: PAnsiChar; cdecl;
  external SystemIdLibrary name 'systemid_version';
function systemid_read(reading: PPsystemid_reading): Integer; cdecl;
  external SystemIdLibrary name 'systemid_read';
procedure systemid_free(reading: Psystemid_reading); cdecl;
  external SystemIdLibrary name 'systemid_free';
function systemid_read_failure_text(cause: Integer): PAnsiChar; cdecl;
  external SystemIdLibrary name 'systemid_read_failure_text';
function systemid_licence_check(licence, public_key_pem, product: PAnsiChar; now: Int64;
  flags: Cardinal): Integer; cdecl;
  external SystemIdLibrary name 'systemid_licence_check';
function systemid_licence_field(licence, public_key_pem, name: PAnsiChar; index: Int64;
  buffer: PAnsiChar; size: size_t): Int64; cdecl;
  external SystemIdLibrary name 'systemid_licence_field';
function systemid_licence_outcome_text(outcome: Integer): PAnsiChar; cdecl;
  external SystemIdLibrary name 'systemid_licence_outcome_text';

type
  { What LicenceCheck found; the values are the C constants. }
  TSystemIdLicenceOutcome = (
    sloValid = SYSTEMID_LICENCE_VALID,
    sloNotThisComputer = SYSTEMID_LICENCE_NOT_THIS_COMPUTER,
    sloExpired = SYSTEMID_LICENCE_EXPIRED,
    sloNotYetValid = SYSTEMID_LICENCE_NOT_YET_VALID,
    sloOtherProduct = SYSTEMID_LICENCE_OTHER_PRODUCT,
    sloBadSignature = SYSTEMID_LICENCE_BAD_SIGNATURE,
    sloMalformed = SYSTEMID_LICENCE_MALFORMED,
    sloBadKey = SYSTEMID_LICENCE_BAD_KEY,
    sloAdaptersUnreadable = SYSTEMID_LICENCE_ADAPTERS_UNREADABLE,
    sloUntrustedMachine = SYSTEMID_LICENCE_UNTRUSTED_MACHINE,
    sloClockBehind = SYSTEMID_LICENCE_CLOCK_BEHIND,
    sloTampered = SYSTEMID_LICENCE_TAMPERED,
    sloUnknownFlags = SYSTEMID_LICENCE_UNKNOWN_FLAGS);

  ESystemId = class(Exception);
  { The machine could not be read completely; the message says why. }
  ESystemIdUnreadable = class(ESystemId);
  { A field was asked of a licence that is malformed, unsigned, or whose
    signature does not verify with the key. }
  ELicenceNotVerified = class(ESystemId);

{ Checks Licence (its text; an e-mail around it is ignored) with the vendor's
  PublicKeyPem for Product, at Now (seconds since 1970 UTC, or SYSTEMID_NOW),
  against one reading of this computer. Flags: SYSTEMID_LICENCE_ANY_SOURCE,
  SYSTEMID_LICENCE_ALLOW_NAME_ONLY, both or 0. A text over 64 KiB is
  sloMalformed. }
function LicenceCheck(const Licence, PublicKeyPem, Product: string;
  Now: Int64 = SYSTEMID_NOW; Flags: Cardinal = 0): TSystemIdLicenceOutcome;
{ One English sentence for an outcome. }
function LicenceOutcomeText(Outcome: TSystemIdLicenceOutcome): string;
{ The Index-th value (0 first) of field Name of Licence once its signature
  verifies with PublicKeyPem: True and the value, or False when there is no
  such value. Raises ELicenceNotVerified when the signature does not verify. }
function LicenceField(const Licence, PublicKeyPem, Name: string; Index: Int64;
  out Value: string): Boolean;
{ The index of the first entry whose System Id is Id (compared by its
  hexadecimal digits), or -1 when no entry gives it. }
function FindSystemId(const Id: string): Int64;
{ The System Id of entry Index, or 'SystemIdInvalid' when there is no such
  entry or the machine could not be read completely. }
function ComposeSystemId(Index: Int64): string;
{ The System Id of every entry, entry 0 first, from one reading. }
function SystemIds: TArray<string>;
{ The library's version, such as '1.0.0.0'. }
function SystemIdVersion: string;

implementation

function ToUtf8(const S: string): UTF8String;
begin
  { Delphi: UTF-16 to UTF-8. Free Pascal: from the string's code page to
    UTF-8 (nothing to convert where that is UTF-8 already). }
  Result := UTF8String(S);
end;

{ A C text's bytes, as UTF-8 (copied as they are, whatever the program's
  code page). }
function FromUtf8(Text: PAnsiChar): string;
var
  Utf8: UTF8String;
  Len: NativeInt;
begin
  Len := 0;
  if Text <> nil then
    while Text[Len] <> #0 do
      Inc(Len);
  SetString(Utf8, Text, Len);
  Result := string(Utf8);
end;

procedure RaiseUnreadable(Cause: Integer);
begin
  raise ESystemIdUnreadable.Create(FromUtf8(systemid_read_failure_text(Cause)));
end;

{ Raises ESystemIdUnreadable with the cause of a fresh reading. }
procedure RaiseUnreadableNow;
var
  Reading: Psystemid_reading;
  Cause: Integer;
begin
  Cause := systemid_read(@Reading);
  systemid_free(Reading);
  if Cause = SYSTEMID_READ_OK then
    raise ESystemIdUnreadable.Create('The machine could not be read completely.');
  RaiseUnreadable(Cause);
end;

function LicenceCheck(const Licence, PublicKeyPem, Product: string; Now: Int64;
  Flags: Cardinal): TSystemIdLicenceOutcome;
var
  Outcome: Integer;
  Licence8: UTF8String;
begin
  { Longer than any licence: malformed, not even converted in full. }
  if Length(Licence) > SYSTEMID_LICENCE_MAX_SIZE then
    Exit(sloMalformed);
  Licence8 := ToUtf8(Licence);
  if Length(Licence8) > SYSTEMID_LICENCE_MAX_SIZE then
    Exit(sloMalformed);
  Outcome := systemid_licence_check(PAnsiChar(Licence8), PAnsiChar(ToUtf8(PublicKeyPem)),
    PAnsiChar(ToUtf8(Product)), Now, Flags);
  if (Outcome < Ord(Low(TSystemIdLicenceOutcome))) or
     (Outcome > Ord(High(TSystemIdLicenceOutcome))) then
    raise ESystemId.CreateFmt('libsystemid gave an unknown licence outcome %d', [Outcome]);
  Result := TSystemIdLicenceOutcome(Outcome);
end;

function LicenceOutcomeText(Outcome: TSystemIdLicenceOutcome): string;
begin
  Result := FromUtf8(systemid_licence_outcome_text(Ord(Outcome)));
end;

function LicenceField(const Licence, PublicKeyPem, Name: string; Index: Int64;
  out Value: string): Boolean;
var
  Licence8, Key8, Name8, Buffer: UTF8String;
  Size: NativeInt;
  Len: Int64;
begin
  Value := '';
  Licence8 := ToUtf8(Licence);
  if Length(Licence8) > SYSTEMID_LICENCE_MAX_SIZE then
    raise ELicenceNotVerified.Create('The licence is malformed: its text is longer than 64 KiB.');
  Key8 := ToUtf8(PublicKeyPem);
  Name8 := ToUtf8(Name);
  Size := 64;
  repeat
    SetLength(Buffer, Size);  { Size characters and a NUL after them }
    Len := systemid_licence_field(PAnsiChar(Licence8), PAnsiChar(Key8), PAnsiChar(Name8), Index,
      PAnsiChar(Buffer), size_t(Size));
    if Len = -1 then
      Exit(False);
    if Len = -3 then
      raise ELicenceNotVerified.Create(
        'The licence is malformed, unsigned, or not signed with this key.');
    if Len < 0 then
      raise EOutOfMemory.Create('libsystemid ran short of memory');
    if Len < Size then
      Break;
    Size := NativeInt(Len + 1);
  until False;
  SetLength(Buffer, NativeInt(Len));
  Value := string(Buffer);
  Result := True;
end;

function FindSystemId(const Id: string): Int64;
begin
  Result := systemid_find(PAnsiChar(ToUtf8(Id)));
  if Result = -2 then
    RaiseUnreadableNow;
end;

function ComposeSystemId(Index: Int64): string;
var
  Buffer: UTF8String;
  Size: NativeInt;
  Len: Int64;
begin
  Size := 64;
  repeat
    SetLength(Buffer, Size);
    Len := systemid_compose(Index, PAnsiChar(Buffer), size_t(Size));
    if Len < 0 then
      raise EOutOfMemory.Create('libsystemid ran short of memory or file descriptors');
    if Len < Size then
      Break;
    Size := NativeInt(Len + 1);  { longer than the first guess }
  until False;
  SetLength(Buffer, NativeInt(Len));
  Result := string(Buffer);
end;

function SystemIds: TArray<string>;
var
  Reading: Psystemid_reading;
  Cause: Integer;
  Entry: NativeInt;
begin
  Result := nil;
  Cause := systemid_read(@Reading);
  if Cause <> SYSTEMID_READ_OK then
    RaiseUnreadable(Cause);
  try
    SetLength(Result, NativeInt(Reading^.count));
    for Entry := 0 to NativeInt(Reading^.count) - 1 do
      Result[Entry] := FromUtf8(Reading^.ids^[Entry]);
  finally
    systemid_free(Reading);
  end;
end;

function SystemIdVersion: string;
begin
  Result := FromUtf8(systemid_version);
end;

end.
