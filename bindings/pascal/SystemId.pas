{ SystemId.pas: this computer's System Id and signed licences, through
  libsystemid, for Delphi and Free Pascal (in Delphi mode).

  The first part declares the C interface of systemid.h under its C names,
  for whoever wants it as it is. The second wraps it in Pascal: strings
  (UTF-8 converted to and from the program's string type), exceptions for a
  machine that could not be read, an enumeration for licence outcomes, and
  TSystemIdLicence, a licence found, checked once and explained:

    uses SystemId;
    ...
    Licence := TSystemIdLicence.Load('designer.licence', 'DESIGNER_LICENCE',
      VendorPublicKey, 'Quorvane Designer', ReleaseDate);
    try
      if Licence.Valid then
        RunProgram(Licence.Features)
      else
        ShowMessage(Licence.Reason);
    finally
      Licence.Free;
    end;

  The library: systemid.dll beside the program on Windows (32- and 64-bit),
  libsystemid.so.1 on Linux, of interface 1.5 or later (the unit links its
  functions by name, so a program does not start with an older one). Every function reads the machine afresh, once.
  A machine that could not be read completely is never answered as "not
  this computer": the wrappers raise ESystemIdUnreadable with the cause of
  that very reading. }
unit SystemId;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$H+}
  { Records laid out as the C compiler of the platform lays out structs (on
    32-bit Linux an Int64 in a struct is aligned to 4 bytes, elsewhere to 8). }
  {$PACKRECORDS C}
{$ELSE}
  { Delphi: fields aligned to their size, up to 8 bytes, as C compilers on
    Windows lay out structs. }
  {$ALIGN 8}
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
  SYSTEMID_INTERFACE_MINOR = 6;

  { The negative results of the functions, by name (see systemid.h). }
  SYSTEMID_OUT_OF_MEMORY = -1; { ran short of memory (compose: or file descriptors) }
  SYSTEMID_NO_MATCH = -1;      { no entry gives that System Id }
  SYSTEMID_UNREADABLE = -2;    { the machine could not be read completely }
  SYSTEMID_NO_VALUE = -1;      { the licence has no such value }
  SYSTEMID_FAILED = -2;        { memory ran out, or the signature library failed }
  SYSTEMID_UNVERIFIED = -3;    { the signature did not verify: no field is given }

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
  SYSTEMID_LICENCE_UPDATES_ENDED = 12;  { released after Updates-Until }
  SYSTEMID_LICENCE_NOT_FOUND = 13;      { systemid_licence_load found no file }
  SYSTEMID_LICENCE_UNKNOWN_FLAGS = 14;  { a flag or option this library does not know }
  SYSTEMID_LICENCE_REVOKED = 15;        { on the vendor's revocation list }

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

  { A licence found, checked and explained by systemid_licence_open or
    systemid_licence_load (opaque); released with systemid_licence_close. }
  systemid_licence = record
  end;
  Psystemid_licence = ^systemid_licence;
  PPsystemid_licence = ^Psystemid_licence;

  { What systemid_licence_open and systemid_licence_load check for. Set size
    to SizeOf(systemid_licence_options) and every field not used to 0. The
    layout is C's: size_t, pointer, Int64, Int64, unsigned, unsigned and
    four pointers (offsets 0, 8, 16, 24, 32, 36, 40, 48, 56 and 64, 72 bytes
    in all on 64-bit platforms; 0, 4, 8, 16, 24, 28, 32, 36, 40 and 44, 48
    bytes on 32-bit platforms). }
  Psystemid_licence_options = ^systemid_licence_options;
  systemid_licence_options = record
    size: size_t;         { SizeOf(systemid_licence_options) }
    product: PAnsiChar;   { the Product the licence must name (UTF-8) }
    now: Int64;           { SYSTEMID_NOW, or seconds since 1970 UTC }
    release_date: Int64;  { this program's release, seconds since 1970 UTC; 0: not checked }
    flags: Cardinal;      { SYSTEMID_LICENCE_ANY_SOURCE or SYSTEMID_LICENCE_ALLOW_NAME_ONLY }
    padding: Cardinal;    { never read (see systemid.h) }
    revocations: PAnsiChar; { the vendor's revocation list, its text (UTF-8); nil: none }
    reserved: Pointer;    { never read (see systemid.h) }
    folder: PAnsiChar;    { load: the vendor's licence folder name (UTF-8); nil: systemid }
    program_folder: PAnsiChar; { load: the program's folder (UTF-8); nil: the executable's }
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
function systemid_interface_version: Integer; cdecl;
  external SystemIdLibrary name 'systemid_interface_version';
function systemid_read(reading: PPsystemid_reading): Integer; cdecl;
  external SystemIdLibrary name 'systemid_read';
procedure systemid_free(reading: Psystemid_reading); cdecl;
  external SystemIdLibrary name 'systemid_free';
function systemid_reading_find(reading: Psystemid_reading; id: PAnsiChar): Int64; cdecl;
  external SystemIdLibrary name 'systemid_reading_find';
function systemid_read_failure_text(cause: Integer): PAnsiChar; cdecl;
  external SystemIdLibrary name 'systemid_read_failure_text';
function systemid_licence_size_limit: size_t; cdecl;
  external SystemIdLibrary name 'systemid_licence_size_limit';
function systemid_licence_check(licence, public_key_pem, product: PAnsiChar; now: Int64;
  flags: Cardinal): Integer; cdecl;
  external SystemIdLibrary name 'systemid_licence_check';
function systemid_licence_field(licence, public_key_pem, name: PAnsiChar; index: Int64;
  buffer: PAnsiChar; size: size_t): Int64; cdecl;
  external SystemIdLibrary name 'systemid_licence_field';
function systemid_licence_outcome_text(outcome: Integer): PAnsiChar; cdecl;
  external SystemIdLibrary name 'systemid_licence_outcome_text';
function systemid_licence_open(text, public_key_pem: PAnsiChar;
  options: Psystemid_licence_options; licence: PPsystemid_licence): Integer; cdecl;
  external SystemIdLibrary name 'systemid_licence_open';
function systemid_licence_load(file_name, environment_variable, public_key_pem: PAnsiChar;
  options: Psystemid_licence_options; licence: PPsystemid_licence): Integer; cdecl;
  external SystemIdLibrary name 'systemid_licence_load';
function systemid_licence_outcome(licence: Psystemid_licence): Integer; cdecl;
  external SystemIdLibrary name 'systemid_licence_outcome';
function systemid_licence_get(licence: Psystemid_licence; field: PAnsiChar; index: Int64;
  buffer: PAnsiChar; size: size_t): Int64; cdecl;
  external SystemIdLibrary name 'systemid_licence_get';
function systemid_licence_matched_entry(licence: Psystemid_licence): Int64; cdecl;
  external SystemIdLibrary name 'systemid_licence_matched_entry';
function systemid_licence_reason(licence: Psystemid_licence; buffer: PAnsiChar;
  size: size_t): Int64; cdecl;
  external SystemIdLibrary name 'systemid_licence_reason';
function systemid_licence_path(licence: Psystemid_licence; buffer: PAnsiChar;
  size: size_t): Int64; cdecl;
  external SystemIdLibrary name 'systemid_licence_path';
procedure systemid_licence_close(licence: Psystemid_licence); cdecl;
  external SystemIdLibrary name 'systemid_licence_close';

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
    sloUpdatesEnded = SYSTEMID_LICENCE_UPDATES_ENDED,
    sloNotFound = SYSTEMID_LICENCE_NOT_FOUND,
    sloUnknownFlags = SYSTEMID_LICENCE_UNKNOWN_FLAGS,
    sloRevoked = SYSTEMID_LICENCE_REVOKED);

  ESystemId = class(Exception);
  { The machine could not be read completely; the message says why. }
  ESystemIdUnreadable = class(ESystemId);
  { A field was asked of a licence that is malformed, unsigned, or whose
    signature does not verify with the key. }
  ELicenceNotVerified = class(ESystemId);

  { A licence found (Load) or given as a text (Open), checked once against
    one reading of this computer, and what was found: the outcome, the entry
    of this computer that matched, the licence's fields once its signature
    verified, and the reason to tell a person. Every outcome gives an object
    (a missing file is just sloNotFound); only running out of memory raises
    EOutOfMemory. Free it when done: that closes the handle.

    Flags: SYSTEMID_LICENCE_ANY_SOURCE, SYSTEMID_LICENCE_ALLOW_NAME_ONLY,
    both or 0. ReleaseDate: this program's release, seconds since 1970 UTC,
    checked against the licence's Updates-Until (0: not checked). Now:
    seconds since 1970 UTC, or SYSTEMID_NOW for the system clock.
    Revocations: the text of the vendor's revocation list, as the program
    ships or keeps it ('' for none: a list is never empty); verified with
    PublicKeyPem, a list that does not verify is sloTampered whatever the
    licence, and a licence it names is sloRevoked. }
  TSystemIdLicence = class
  private
    FHandle: Psystemid_licence;
    FOutcomeCode: Integer;
    procedure Opened(Code: Integer; Handle: Psystemid_licence);
    function HandleText(Which: Integer; const Field8: UTF8String; Index: Int64;
      out Value: string): Int64;
    function GetOutcome: TSystemIdLicenceOutcome;
    function GetValid: Boolean;
    function GetVerified: Boolean;
    function GetMatchedEntry: Int64;
    function GetReason: string;
    function GetPath: string;
    function GetFeatures: TArray<string>;
  public
    { Checks the licence Text (an e-mail around it is ignored) with the
      vendor's PublicKeyPem for Product. }
    constructor Open(const Text, PublicKeyPem, Product: string; ReleaseDate: Int64 = 0;
      Flags: Cardinal = 0; Now: Int64 = SYSTEMID_NOW; const Revocations: string = '');
    { Finds the licence file FileName (a plain file name) and checks it: the
      file named by the environment variable EnvironmentVariable ('' for
      none), FileName in the program's folder, in the user's and then the
      machine's configuration folder (see systemid_licence_load in
      systemid.h); the first VALID one is taken, else the one that could
      not be checked for want of memory, else the first found. Folder: the
      vendor's own folder name for those two ('' for the shared systemid,
      on Windows SystemId): with Folder 'quorvane' they are
      $XDG_CONFIG_HOME/quorvane/ (~/.config/quorvane/) and /etc/quorvane/,
      on Windows %APPDATA%\quorvane\ and %PROGRAMDATA%\quorvane\; set it,
      so that no other vendor's file of the same name is taken. A Folder
      that is no plain folder name is sloNotFound, the reason saying so. }
    constructor Load(const FileName, EnvironmentVariable, PublicKeyPem, Product: string;
      ReleaseDate: Int64 = 0; Flags: Cardinal = 0; Now: Int64 = SYSTEMID_NOW;
      const Revocations: string = ''; const Folder: string = '');
    destructor Destroy; override;
    { The Index-th value (0 first) of field Field ('Licensee', 'Feature',
      'Expires', ...): True and the value, or False when there is no such
      value. Raises ELicenceNotVerified when the signature did not verify
      (no field of such a licence is given; see Verified). }
    function TryGet(const Field: string; Index: Int64; out Value: string): Boolean;
    { The same value, or '' when there is no such value. }
    function Get(const Field: string; Index: Int64 = 0): string;
    { Every value of field Field, in the licence's order. }
    function Values(const Field: string): TArray<string>;
    { The outcome; ESystemId for a value this unit does not know (of a newer
      library: never sloValid, see OutcomeCode). }
    property Outcome: TSystemIdLicenceOutcome read GetOutcome;
    { The outcome as libsystemid gave it (SYSTEMID_LICENCE_*). }
    property OutcomeCode: Integer read FOutcomeCode;
    { Outcome = sloValid. }
    property Valid: Boolean read GetValid;
    { The licence's signature verified, so its fields can be read (an
      expired licence's, say); False for a malformed or altered licence, or
      when none was found. }
    property Verified: Boolean read GetVerified;
    { The entry of this computer's adapter list that gave one of the
      licence's System Ids (0: the computer name alone); -1 unless Valid. }
    property MatchedEntry: Int64 read GetMatchedEntry;
    { What a person is told, lines each ended by a line break: the outcome,
      the specifics (the line at fault, the dates, the files found or the
      places looked in) and what to do next: a renewal quoting the licence
      number for sloExpired and sloUpdatesEnded, where to run for
      sloUntrustedMachine, otherwise, unless Valid, this computer's System Ids
      to send to the vendor. }
    property Reason: string read GetReason;
    { The file Load used; '' for Open and when no file was found. }
    property Path: string read GetPath;
    { Every Feature value; raises ELicenceNotVerified as TryGet does. }
    property Features: TArray<string> read GetFeatures;
  end;

{ A wrapper for one answer: the outcome TSystemIdLicence.Open gives, without
  the object (so without its reason: a program that tells its user why uses
  TSystemIdLicence). Checks Licence (its text; an e-mail around it is
  ignored) with the vendor's PublicKeyPem for Product, at Now (seconds since
  1970 UTC, or SYSTEMID_NOW), against one reading of this computer. Flags:
  SYSTEMID_LICENCE_ANY_SOURCE, SYSTEMID_LICENCE_ALLOW_NAME_ONLY, both or 0. A
  text over the library's limit (systemid_licence_size_limit, 64 KiB) is
  sloMalformed. Revocations as for TSystemIdLicence: the library's one-call
  check takes no list, so with one the licence is opened and freed (which
  costs a reading of the machine for its reason). }
function LicenceCheck(const Licence, PublicKeyPem, Product: string;
  Now: Int64 = SYSTEMID_NOW; Flags: Cardinal = 0;
  const Revocations: string = ''): TSystemIdLicenceOutcome;
{ One English sentence for an outcome. }
function LicenceOutcomeText(Outcome: TSystemIdLicenceOutcome): string;
{ A wrapper for one answer: the Index-th value (0 first) of field Name of
  Licence once its signature verifies with PublicKeyPem, as
  TSystemIdLicence.TryGet gives it: True and the value, or False when there
  is no such value. Raises ELicenceNotVerified when the signature does not
  verify. }
function LicenceField(const Licence, PublicKeyPem, Name: string; Index: Int64;
  out Value: string): Boolean;
{ The index of the first entry whose System Id is Id (compared by its
  hexadecimal digits, as systemid_find compares), or -1 when no entry gives
  it. }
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

function LicenceCheck(const Licence, PublicKeyPem, Product: string; Now: Int64;
  Flags: Cardinal; const Revocations: string): TSystemIdLicenceOutcome;
var
  Outcome: Integer;
  Licence8: UTF8String;
  MaxSize: NativeUInt;
  Opened: TSystemIdLicence;
begin
  if Revocations <> '' then
  begin
    { Memory running out is sloAdaptersUnreadable, as the library says. }
    try
      Opened := TSystemIdLicence.Open(Licence, PublicKeyPem, Product, 0, Flags, Now,
        Revocations);
    except
      on EOutOfMemory do
        Exit(sloAdaptersUnreadable);
    end;
    try
      Exit(Opened.Outcome);
    finally
      Opened.Free;
    end;
  end;
  { Longer than any licence the library reads: malformed, not even
    converted in full. }
  MaxSize := systemid_licence_size_limit;
  if NativeUInt(Length(Licence)) > MaxSize then
    Exit(sloMalformed);
  Licence8 := ToUtf8(Licence);
  if NativeUInt(Length(Licence8)) > MaxSize then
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
  if NativeUInt(Length(Licence8)) > systemid_licence_size_limit then
    raise ELicenceNotVerified.CreateFmt(
      'The licence is malformed: its text is longer than %d bytes.', [systemid_licence_size_limit]);
  Key8 := ToUtf8(PublicKeyPem);
  Name8 := ToUtf8(Name);
  Size := 64;
  repeat
    SetLength(Buffer, Size);  { Size characters and a NUL after them }
    Len := systemid_licence_field(PAnsiChar(Licence8), PAnsiChar(Key8), PAnsiChar(Name8), Index,
      PAnsiChar(Buffer), size_t(Size));
    if Len = SYSTEMID_NO_VALUE then
      Exit(False);
    if Len = SYSTEMID_UNVERIFIED then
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

{ From one reading, so that a reading that failed raises its own cause
  (systemid_find tells only that the reading failed, and reading again
  could answer for another state of the machine). }
function FindSystemId(const Id: string): Int64;
var
  Wanted: UTF8String;
  Reading: Psystemid_reading;
  Cause: Integer;
begin
  Wanted := ToUtf8(Id);
  { Without a reading the library tells a text that never matches apart:
    the machine is not read for it. }
  Result := systemid_reading_find(nil, PAnsiChar(Wanted));
  if Result = SYSTEMID_NO_MATCH then
    Exit;
  Cause := systemid_read(@Reading);
  if Cause <> SYSTEMID_READ_OK then
    RaiseUnreadable(Cause);
  try
    Result := systemid_reading_find(Reading, PAnsiChar(Wanted));
  finally
    systemid_free(Reading);
  end;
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

{ TSystemIdLicence }

const
  TextReason = 0;
  TextPath = 1;
  TextField = 2;

{ A text for the library: nil for ''. }
function OrNil(const Text8: UTF8String): PAnsiChar;
begin
  if Text8 = '' then
    Result := nil
  else
    Result := PAnsiChar(Text8);
end;

{ Options for the library: every field this unit does not set is 0; the
  revocation list and the folder nil for ''. }
function LicenceOptions(const Product8: UTF8String; ReleaseDate: Int64; Flags: Cardinal;
  Now: Int64; const Revocations8: UTF8String;
  const Folder8: UTF8String = ''): systemid_licence_options;
begin
  FillChar(Result, SizeOf(Result), 0);
  Result.size := SizeOf(Result);
  Result.product := PAnsiChar(Product8);
  Result.now := Now;
  Result.release_date := ReleaseDate;
  Result.flags := Flags;
  Result.revocations := OrNil(Revocations8);
  Result.folder := OrNil(Folder8);
end;

procedure TSystemIdLicence.Opened(Code: Integer; Handle: Psystemid_licence);
begin
  FHandle := Handle;
  if (Code = SYSTEMID_OUT_OF_MEMORY) or (Handle = nil) then
    raise EOutOfMemory.Create('libsystemid ran short of memory while checking the licence');
  FOutcomeCode := Code;
end;

constructor TSystemIdLicence.Open(const Text, PublicKeyPem, Product: string;
  ReleaseDate: Int64; Flags: Cardinal; Now: Int64; const Revocations: string);
var
  Text8, Key8, Product8, Revocations8: UTF8String;
  Options: systemid_licence_options;
  Handle: Psystemid_licence;
  Code: Integer;
begin
  inherited Create;
  Text8 := ToUtf8(Text);
  Key8 := ToUtf8(PublicKeyPem);
  Product8 := ToUtf8(Product);
  Revocations8 := ToUtf8(Revocations);
  Options := LicenceOptions(Product8, ReleaseDate, Flags, Now, Revocations8);
  Handle := nil;
  Code := systemid_licence_open(PAnsiChar(Text8), PAnsiChar(Key8), @Options, @Handle);
  Opened(Code, Handle);
end;

constructor TSystemIdLicence.Load(const FileName, EnvironmentVariable, PublicKeyPem,
  Product: string; ReleaseDate: Int64; Flags: Cardinal; Now: Int64; const Revocations: string;
  const Folder: string);
var
  FileName8, Variable8, Key8, Product8, Revocations8, Folder8: UTF8String;
  Options: systemid_licence_options;
  Handle: Psystemid_licence;
  Code: Integer;
begin
  inherited Create;
  FileName8 := ToUtf8(FileName);
  Variable8 := ToUtf8(EnvironmentVariable);
  Key8 := ToUtf8(PublicKeyPem);
  Product8 := ToUtf8(Product);
  Revocations8 := ToUtf8(Revocations);
  Folder8 := ToUtf8(Folder);
  Options := LicenceOptions(Product8, ReleaseDate, Flags, Now, Revocations8, Folder8);
  Handle := nil;
  Code := systemid_licence_load(PAnsiChar(FileName8), OrNil(Variable8), PAnsiChar(Key8),
    @Options, @Handle);
  Opened(Code, Handle);
end;

destructor TSystemIdLicence.Destroy;
begin
  systemid_licence_close(FHandle);  { nil when the constructor failed }
  FHandle := nil;
  inherited Destroy;
end;

{ A text of the handle (Which: TextReason, TextPath or TextField, the last
  with Field8 and Index): its length and Value, or the library's negative
  answer and ''. }
function TSystemIdLicence.HandleText(Which: Integer; const Field8: UTF8String; Index: Int64;
  out Value: string): Int64;
var
  Buffer: UTF8String;
  Size: NativeInt;
begin
  Value := '';
  Size := 256;
  repeat
    SetLength(Buffer, Size);  { Size characters and a NUL after them }
    case Which of
      TextReason: Result := systemid_licence_reason(FHandle, PAnsiChar(Buffer), size_t(Size));
      TextPath: Result := systemid_licence_path(FHandle, PAnsiChar(Buffer), size_t(Size));
    else
      Result := systemid_licence_get(FHandle, PAnsiChar(Field8), Index, PAnsiChar(Buffer),
        size_t(Size));
    end;
    if Result < 0 then
      Exit;
    if Result < Size then
      Break;
    Size := NativeInt(Result + 1);  { longer than the first guess }
  until False;
  SetLength(Buffer, NativeInt(Result));
  Value := string(Buffer);
end;

function TSystemIdLicence.TryGet(const Field: string; Index: Int64; out Value: string): Boolean;
var
  Len: Int64;
begin
  Len := HandleText(TextField, ToUtf8(Field), Index, Value);
  if Len = SYSTEMID_UNVERIFIED then
    raise ELicenceNotVerified.Create(
      'The licence is malformed, unsigned, not signed with this key, or was not found.');
  if Len < SYSTEMID_NO_VALUE then
    raise EOutOfMemory.Create('libsystemid ran short of memory');
  Result := Len >= 0;
end;

function TSystemIdLicence.Get(const Field: string; Index: Int64): string;
begin
  if not TryGet(Field, Index, Result) then
    Result := '';
end;

function TSystemIdLicence.Values(const Field: string): TArray<string>;
var
  Value: string;
begin
  Result := nil;
  while TryGet(Field, Length(Result), Value) do
  begin
    SetLength(Result, Length(Result) + 1);
    Result[High(Result)] := Value;
  end;
end;

function TSystemIdLicence.GetOutcome: TSystemIdLicenceOutcome;
begin
  if (FOutcomeCode < Ord(Low(TSystemIdLicenceOutcome))) or
     (FOutcomeCode > Ord(High(TSystemIdLicenceOutcome))) then
    raise ESystemId.CreateFmt('libsystemid gave an unknown licence outcome %d', [FOutcomeCode]);
  Result := TSystemIdLicenceOutcome(FOutcomeCode);
end;

function TSystemIdLicence.GetValid: Boolean;
begin
  Result := FOutcomeCode = SYSTEMID_LICENCE_VALID;
end;

function TSystemIdLicence.GetVerified: Boolean;
begin
  { Every verified licence has its one Product; SYSTEMID_UNVERIFIED says it
    did not verify. }
  Result := systemid_licence_get(FHandle, 'Product', 0, nil, 0) <> SYSTEMID_UNVERIFIED;
end;

function TSystemIdLicence.GetMatchedEntry: Int64;
begin
  Result := systemid_licence_matched_entry(FHandle);
end;

function TSystemIdLicence.GetReason: string;
begin
  if HandleText(TextReason, '', 0, Result) < 0 then
    raise EOutOfMemory.Create('libsystemid ran short of memory');
end;

function TSystemIdLicence.GetPath: string;
begin
  if HandleText(TextPath, '', 0, Result) < 0 then
    raise EOutOfMemory.Create('libsystemid ran short of memory');
end;

function TSystemIdLicence.GetFeatures: TArray<string>;
begin
  Result := Values('Feature');
end;

end.
