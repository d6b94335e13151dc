{ sysid_alloc_armed.pas: starts the count of tests/alloc/fail_alloc.so (when
  it is preloaded) as a program starts, for programs of Free Pascal, whose
  start-up does not go through the C library's (where the shim starts it for
  C and C++ programs). Added to a program unchanged, for a test, with
    fpc -Fasysid_alloc_armed -FuTHIS-FOLDER program.dpr
  Without the shim it does nothing.

  dlsym is taken from libc.so.6 by its name alone: linking the C library as
  a whole would start the program through the C library's start-up, which
  the shim's own start of the count does not survive. }
unit sysid_alloc_armed;

interface

implementation

type
  TArm = procedure; cdecl;

function dlsym(handle: Pointer; name: PAnsiChar): Pointer; cdecl;
  external 'libc.so.6' name 'dlsym';

var
  Arm: TArm;

initialization
  { RTLD_DEFAULT: the shim's function, found among every loaded object. }
  Arm := TArm(dlsym(nil, 'sysid_alloc_arm'));
  if Assigned(Arm) then
    Arm;
end.
