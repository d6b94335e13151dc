"""Runs a command on a pseudo-terminal of its own and answers its prompts.

Usage: pty_answer.py TRANSCRIPT ANSWER... -- COMMAND...

Each ANSWER is typed, with Enter, once the command has written a line
ending in ": " (a prompt) since the last answer. Everything the command
writes to the terminal goes to TRANSCRIPT, so that a test can check that no
answer was echoed. Exits with the command's exit status (128 + N for a
signal), or 125 when the command did not ask for every answer within 20
seconds.
"""
import os
import pty
import select
import sys
import time


def main():
    transcript_path = sys.argv[1]
    split = sys.argv.index("--")
    answers = sys.argv[2:split]
    command = sys.argv[split + 1:]
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    seen = b""
    written = b""
    deadline = time.monotonic() + 20
    while True:
        if answers and seen.rstrip(b"\r\n").endswith(b": "):
            os.write(fd, answers.pop(0).encode() + b"\n")
            seen = b""
        left = deadline - time.monotonic()
        if left <= 0:
            os.kill(pid, 9)
            break
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        written += chunk
    _, status = os.waitpid(pid, 0)
    with open(transcript_path, "wb") as transcript:
        transcript.write(written)
    if answers:
        sys.exit(125)
    if os.WIFSIGNALED(status):
        sys.exit(128 + os.WTERMSIG(status))
    sys.exit(os.WEXITSTATUS(status))


main()
