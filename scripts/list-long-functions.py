#!/usr/bin/env python3
"""Lists function bodies longer than a limit (default 120 lines) under the given
folders (default src), skipping any folder passed with --skip.

A crude brace matcher: comments, strings and character literals are blanked, then
every brace pair whose opening line does not open a namespace, class, struct,
union or enum counts as a body, measured from the line of its signature to its
closing brace. Good enough to find long functions; not a parser."""

import argparse
import os
import re
import sys

BLOCK = re.compile(r"\b(namespace|class|struct|union|enum)\b")
CONTROL = re.compile(r"\s*(\}\s*)?(for|if|while|switch|else|do|catch|try)\b")


def blank(source):
    s = re.sub(r"//[^\n]*", "", source)
    s = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", "", m.group()), s, flags=re.S)
    s = re.sub(r'R"\((.*?)\)"', lambda m: re.sub(r"[^\n]", "", m.group()), s, flags=re.S)
    s = re.sub(r'"(\\.|[^"\\\n])*"', '""', s)
    return re.sub(r"'(\\.|[^'\\\n])*'", "''", s)


def signature_start(lines, brace_line):
    # The signature runs back to the line after the previous statement or block.
    i = brace_line - 1
    text = lines[i - 1][: lines[i - 1].find("{")] if "{" in lines[i - 1] else lines[i - 1]
    while i > 1 and not text.strip():
        i -= 1
        text = lines[i - 1]
    while i > 1:
        prev = lines[i - 2].strip()
        if not prev or prev.endswith((";", "{", "}", ":")) or prev.startswith("#"):
            break
        i -= 1
    return i


def scan(path, limit):
    lines = blank(open(path, encoding="utf-8", errors="replace").read()).split("\n")
    stack = []
    for number, line in enumerate(lines, 1):
        for ch in line:
            if ch == "{":
                stack.append(number)
            elif ch == "}" and stack:
                opened = stack.pop()
                start = signature_start(lines, opened)
                head = " ".join(l.strip() for l in lines[start - 1 : opened])
                if BLOCK.search(head.split("(")[0]) or "(" not in head or CONTROL.match(head):
                    continue
                length = number - start + 1
                if length > limit:
                    yield length, start, number, head.split("(")[0].strip()[-60:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folders", nargs="*", default=["src"])
    parser.add_argument("--limit", type=int, default=120)
    parser.add_argument("--skip", action="append", default=[])
    args = parser.parse_args()
    found = []
    for folder in args.folders:
        for root, _, files in os.walk(folder):
            if any(root.startswith(os.path.normpath(s)) for s in args.skip):
                continue
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    path = os.path.join(root, name)
                    found += [(n, f"{path}:{a}-{b}", what) for n, a, b, what in scan(path, args.limit)]
    for n, where, what in sorted(found, reverse=True):
        print(f"{n:5d}  {where}  {what}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
