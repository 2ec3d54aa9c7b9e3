#!/usr/bin/env python3
"""Runs a command against a fresh grix-testhost: starts the host with HOME in a new temporary folder,
passes its base URL to the command as GRIX_TESTHOST_URL, and stops the host and removes the folder
when the command ends. The command's exit status is this script's.

    with_testhost.py <grix-testhost> <command> [args...]
"""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    host_binary, command = sys.argv[1], sys.argv[2:]
    home = tempfile.mkdtemp(prefix="grix-testhost-")
    env = dict(os.environ, HOME=home)
    host = subprocess.Popen([host_binary], env=env, stdout=subprocess.PIPE, text=True)
    try:
        base_url = host.stdout.readline().strip()
        if not base_url.startswith("http://127.0.0.1:"):
            print(f"grix-testhost did not print its base URL (got {base_url!r})", file=sys.stderr)
            return 1
        return subprocess.run(command, env=dict(os.environ, GRIX_TESTHOST_URL=base_url)).returncode
    finally:
        host.terminate()
        try:
            host.wait(timeout=10)
        except subprocess.TimeoutExpired:
            host.kill()
            host.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
