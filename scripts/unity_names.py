#!/usr/bin/env python3
"""Finds names that two sources of one unity batch each keep to themselves.

A unity batch compiles several sources as one translation unit. A name that
each of two sources declares in an anonymous namespace (or as a static at
namespace scope) then names two things in one unit: when the declarations
differ, the compiler reports a redefinition, but two functions of one name
become one overload set, and a call may silently take the other file's
function. Every such pair is reported, whatever the declarations.

usage: unity_names.py BUILD_DIR     exit status 1 when a pair is found
       unity_names.py --source FILE  lists the names FILE keeps to itself
"""

import pathlib
import re
import sys

TOKEN = re.compile(r"[A-Za-z_]\w*|::|\d[\w.']*|\S")
KEYWORDS = {"const", "constexpr", "static", "inline", "volatile", "mutable", "unsigned", "signed",
            "extern", "thread_local", "typename", "noexcept", "override", "final", "operator",
            "return", "sizeof", "decltype", "auto", "void", "int", "char", "bool", "long", "short",
            "float", "double", "struct", "class", "enum", "union", "template", "using", "namespace",
            "friend", "virtual", "explicit", "consteval", "constinit", "alignas", "new", "delete"}


def strip(text):
    """The source without comments, string and character literals, or preprocessor lines."""
    text = re.sub(r"//[^\n]*|/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r'R"(\w*)\(.*?\)\1"', '""', text, flags=re.S)
    text = re.sub(r'"(\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(\\.|[^'\\\n])*'", "''", text)
    return re.sub(r"^\s*#[^\n]*(\\\n[^\n]*)*", " ", text, flags=re.M)


def declared_name(statement):
    """The name a namespace-scope declaration declares, or None."""
    tokens = list(statement)
    while tokens[:1] == ["template"] and tokens[1:2] == ["<"]:
        depth, i = 0, 1
        for i in range(1, len(tokens)):
            depth += {"<": 1, ">": -1}.get(tokens[i], 0)
            if depth == 0:
                break
        tokens = tokens[i + 1:]
    if not tokens or tokens[0] in ("static_assert", "friend"):
        return None
    if tokens[0] == "using":
        return tokens[1] if len(tokens) > 2 and tokens[2] == "=" else None
    for keyword in ("class", "struct", "union", "enum"):
        if keyword in tokens[:3] and "(" not in tokens:
            rest = tokens[tokens.index(keyword) + 1:]
            rest = [t for t in rest if t not in ("class", "struct")]
            return rest[0] if rest and re.match(r"[A-Za-z_]\w*$", rest[0]) else None
    depth = 0
    for i, t in enumerate(tokens):
        if t in "=[{;" and depth == 0:
            name = tokens[i - 1] if i else None
            return name if name and re.match(r"[A-Za-z_]\w*$", name) and name not in KEYWORDS else None
        if t == "(" and depth == 0:
            name = tokens[i - 1] if i else None
            if name and re.match(r"[A-Za-z_]\w*$", name) and name not in KEYWORDS and "operator" not in tokens[:i]:
                return name
            return None
        if t == "<":
            depth += 1
        elif t == ">":
            depth = max(0, depth - 1)
    return None


def local_names(path):
    """Names that the source declares in anonymous namespaces or as namespace-scope statics."""
    tokens = TOKEN.findall(strip(pathlib.Path(path).read_text(errors="replace")))
    names = set()
    scopes = []  # per open brace: "anon", "ns" or "block"
    statement = []
    i = 0
    while i < len(tokens):
        t = tokens[i]
        in_namespace = all(s in ("anon", "ns") for s in scopes)
        if t == "{":
            if statement[:1] == ["namespace"] or statement[-1:] == ["namespace"]:
                kind = "anon" if statement[-1:] == ["namespace"] else "ns"
            elif statement[:2] == ["extern", '""']:
                kind = "ns"
            else:
                kind = "block"
                if in_namespace and statement:
                    name = declared_name(statement)
                    if name and ("anon" in scopes or "static" in statement[:3]):
                        names.add(name)
            scopes.append(kind)
            statement = [] if kind != "block" else statement
            if kind == "block":
                # Skip the body; what follows it belongs to the same statement
                # only for a class or enum (a trailing declarator list).
                depth = 1
                i += 1
                while i < len(tokens) and depth:
                    depth += {"{": 1, "}": -1}.get(tokens[i], 0)
                    i += 1
                scopes.pop()
                if statement[:1] and statement[0] in ("class", "struct", "union", "enum", "template"):
                    statement = ["{}"]
                else:
                    statement = []
                continue
        elif t == "}":
            if scopes:
                scopes.pop()
            statement = []
        elif t == ";":
            if in_namespace and statement and statement != ["{}"]:
                name = declared_name(statement + [";"])
                if name and ("anon" in scopes or "static" in statement[:3]):
                    names.add(name)
            statement = []
        else:
            statement.append(t)
        i += 1
    return names


def batches(build_dir):
    for unity in sorted(pathlib.Path(build_dir).rglob("Unity/unity_*.cxx")):
        sources = re.findall(r'^#include "([^"]+)"', unity.read_text(), re.M)
        if len(sources) > 1:
            yield unity, sources


def main(argv):
    if len(argv) == 3 and argv[1] == "--source":
        print("\n".join(sorted(local_names(argv[2]))))
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = 0
    checked = 0
    for unity, sources in batches(argv[1]):
        checked += 1
        owners = {}
        for source in sources:
            for name in local_names(source):
                owners.setdefault(name, []).append(source)
        for name, files in sorted(owners.items()):
            if len(files) > 1:
                found += 1
                print(f"{unity}: '{name}' is file-local in " + " and ".join(files) +
                      ": rename one, or name the namespace after the file")
    if not checked:
        print(f"unity_names: no unity batch under {argv[1]}", file=sys.stderr)
        return 2
    print(f"unity_names: {checked} batches, {found} shared file-local names")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
