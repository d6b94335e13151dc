"""The vendor's public key, built into the example: the licence check
accepts only licences signed with its private half.

This one is a placeholder, made with openssl for the example; its private
key was thrown away at once and is kept nowhere, so no licence will ever
verify with it. Put your own here: make your key pair with
"systemid-licence keygen PRIVATE.pem PUBLIC.pem" and replace the assignment
below with what "systemid-licence pubkey --format python PUBLIC.pem" prints
(a file of several public keys, a key ring, gives them all in one text)."""

VENDOR_PUBLIC_KEY = """-----BEGIN PUBLIC KEY-----
MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEaee48G8tbHrYShGXw5zxPu+LFPG9
qAAiJDOAITw0otbZ6r2xOg7cdInt87EkpWNh74Y9r8r7YDtsYg7BOyOtsA==
-----END PUBLIC KEY-----
"""
