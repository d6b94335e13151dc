"""The vendor's public key, built into the example: the licence check
accepts only licences signed with its private half.

This one is a placeholder, made with openssl for the example; its private
key was thrown away at once and is kept nowhere, so no licence will ever
verify with it. Replace it with your own public key (the PUBLIC.pem that
"systemid-licence keygen PRIVATE.pem PUBLIC.pem" writes), as it is."""

VENDOR_PUBLIC_KEY = """-----BEGIN PUBLIC KEY-----
MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEaee48G8tbHrYShGXw5zxPu+LFPG9
qAAiJDOAITw0otbZ6r2xOg7cdInt87EkpWNh74Y9r8r7YDtsYg7BOyOtsA==
-----END PUBLIC KEY-----
"""
