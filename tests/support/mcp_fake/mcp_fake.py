#!/usr/bin/env python3
"""A small MCP server over standard input and output for the IDE's tests.

Speaks JSON-RPC 2.0, one message per line. Command-line switches pick how it misbehaves:
  --tools N          list N extra tools named "Tool-<i>" besides the fixed ones
  --noise            print log lines and blank lines on standard output between answers
  --silent-init      never answer "initialize"
  --crash-on-call    exit in the middle of a "tools/call"
  --stderr-flood N   write N characters to standard error at start
  --stdout-flood N   after answering "initialize", write N MiB to standard output without a line
                     feed, then wait
  --error-string     answer every "tools/call" with an "error" that is a plain string
  --endless-cursor   every "tools/list" page names a next page
  --pidfile PATH     write the process id there, and that of a child it leaves running
"""
import json
import os
import subprocess
import sys


def main():
    args = sys.argv[1:]
    def flag(name):
        return name in args
    def value(name, default=None):
        return args[args.index(name) + 1] if name in args else default

    extra = int(value("--tools", "0"))
    flood = int(value("--stderr-flood", "0"))
    stdout_flood = int(value("--stdout-flood", "0"))
    pidfile = value("--pidfile")
    if flood:
        sys.stderr.write("x" * (flood - 1) + "\n")
        sys.stderr.flush()
    if pidfile:
        child = subprocess.Popen(["sleep", "300"])
        with open(pidfile, "w") as out:
            out.write("%d %d\n" % (os.getpid(), child.pid))

    tools = [
        {"name": "echo", "description": "Says the text back", "annotations": {"readOnlyHint": True},
         "inputSchema": {"type": "object", "properties": {"text": {"type": "string"}}}},
        {"name": "big", "description": "A long answer"},
        {"name": "image", "description": "A picture", "inputSchema": {}},
        {"name": "resource", "description": "A resource"},
        {"name": "fail", "description": "Fails"},
        {"name": "args", "description": "Says how it was started"},
    ]
    tools += [{"name": "Tool-%d" % i, "description": "Extra %d" % i} for i in range(extra)]

    def send(message):
        if flag("--noise"):
            sys.stdout.write("log: working\n\n")
        sys.stdout.write(json.dumps(message) + "\n")
        sys.stdout.flush()

    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            message = json.loads(line)
        except ValueError:
            continue
        method = message.get("method")
        mid = message.get("id")
        if mid is None:
            continue
        if method == "initialize":
            if flag("--silent-init"):
                continue
            send({"jsonrpc": "2.0", "id": mid, "result": {"protocolVersion": "2025-06-18",
                  "capabilities": {"tools": {}}, "serverInfo": {"name": "fake", "version": "1"}}})
            if stdout_flood:
                piece = "x" * (1 << 20)
                try:
                    for _ in range(stdout_flood):
                        sys.stdout.write(piece)
                    sys.stdout.flush()
                except BrokenPipeError:
                    os._exit(0)
        elif method == "tools/list":
            result = {"tools": tools}
            if flag("--endless-cursor"):
                result = {"tools": [{"name": "page-%d" % mid}], "nextCursor": "c%d" % mid}
            send({"jsonrpc": "2.0", "id": mid, "result": result})
        elif method == "tools/call":
            if flag("--crash-on-call"):
                os._exit(3)
            if flag("--error-string"):
                send({"jsonrpc": "2.0", "id": mid, "error": "boom"})
                continue
            params = message.get("params", {})
            name = params.get("name")
            arguments = params.get("arguments", {})
            if name == "echo":
                content = [{"type": "text", "text": arguments.get("text", "")}]
            elif name == "big":
                content = [{"type": "text", "text": "y" * 40000}]
            elif name == "image":
                content = [{"type": "image", "mimeType": "image/png", "data": "A" * 1000},
                           {"type": "text", "text": "after"}]
            elif name == "resource":
                content = [{"type": "resource", "resource": {"uri": "file:///a", "text": "inside"}},
                           {"type": "resource", "resource": {"uri": "file:///b"}},
                           {"type": "resource"}]
            elif name == "fail":
                send({"jsonrpc": "2.0", "id": mid, "result": {"content": [{"type": "text", "text": "bad"}],
                      "isError": True}})
                continue
            elif name == "args":
                content = [{"type": "text", "text": json.dumps(sys.argv[1:] + [os.getcwd(), os.environ.get("FAKE_TOKEN", "")])}]
            else:
                content = []
            send({"jsonrpc": "2.0", "id": mid, "result": {"content": content}})
        else:
            send({"jsonrpc": "2.0", "id": mid, "error": {"code": -32601, "message": "no such method"}})


if __name__ == "__main__":
    main()
