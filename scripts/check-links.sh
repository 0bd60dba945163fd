#!/usr/bin/env bash
# Checks that every relative link in README.md, CHANGELOG.md and docs/*.md leads to a file
# of the source tree, and that a link's "#anchor" names a heading of the file it leads to
# (headings turned into anchors as GitHub does). Links to other sites are not followed.
# Usage: scripts/check-links.sh [FILE.md...]   (default: the documents above)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if (($# == 0)); then
  set -- "$root/README.md" "$root/CHANGELOG.md" "$root"/docs/*.md
fi
exec /usr/bin/python3 - "$@" <<'PY'
import os, re, sys, urllib.parse

def anchors(path, cache={}):
    if path not in cache:
        found, seen, fenced = set(), {}, False
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.lstrip().startswith("```"):
                    fenced = not fenced
                    continue
                m = None if fenced else re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
                if not m:
                    continue
                slug = re.sub(r"[^\w\- ]", "", m.group(1).lower()).replace(" ", "-")
                n = seen.get(slug, 0)
                seen[slug] = n + 1
                found.add(slug if n == 0 else f"{slug}-{n}")
        cache[path] = found
    return cache[path]

def links(path):
    fenced = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.lstrip().startswith("```"):
                fenced = not fenced
                continue
            if fenced:
                continue
            line = re.sub(r"`[^`]*`", "", line)  # code spans hold no links
            for m in re.finditer(r"\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)", line):
                yield number, m.group(1)
            m = re.match(r"\s*\[[^\]]+\]:\s+<?(\S+?)>?(\s|$)", line)
            if m:
                yield number, m.group(1)

bad = 0
for doc in sys.argv[1:]:
    if not os.path.isfile(doc):
        print(f"{doc}: no such document", file=sys.stderr)
        bad += 1
        continue
    for number, target in links(doc):
        if re.match(r"[a-z][a-z0-9+.-]*:", target, re.I):  # https:, mailto: ...
            continue
        path, _, anchor = urllib.parse.unquote(target).partition("#")
        dest = os.path.normpath(os.path.join(os.path.dirname(doc), path)) if path else doc
        problem = None
        if not os.path.exists(dest):
            problem = "leads to no file"
        elif anchor and dest.endswith(".md") and anchor not in anchors(dest):
            problem = f"names no heading of {os.path.relpath(dest)}"
        if problem:
            print(f"{os.path.relpath(doc)}:{number}: link {target} {problem}", file=sys.stderr)
            bad += 1
if bad:
    print(f"check-links: {bad} broken link(s)", file=sys.stderr)
    sys.exit(1)
print(f"check-links: every relative link of {len(sys.argv) - 1} document(s) resolves")
PY
