#!/usr/bin/env python3
"""Collects the seed corpora of the fuzz targets from the repository's own programs.

    python3 fuzz/collect_seeds.py

kasm:          examples/, the end-to-end fixtures, the benchmark programs, the vm
               test fixtures and the KASM texts the vm tests assemble;
kelv:          examples/, the end-to-end fixtures and the KELV sources the compiler
               tests compile (raw string literals);
command_line:  the argument lists of the end-to-end cases, one argument per line;
debugger:      the end-to-end debugger session and short command streams, each
               behind every choice byte the target reads.

Seeds are written as corpus/<target>/seed_<origin>; files of other names (inputs
the fuzzer found and minimised) are left alone. Run it again after the sources
change; the output is deterministic.
"""

import os
import re
import shlex
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
MAX_SEED_BYTES = 4096


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write_seeds(target, seeds):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(directory):
        if name.startswith("seed_"):
            os.remove(os.path.join(directory, name))
    seen = set()
    count = 0
    for origin, data in seeds:
        if not data or len(data) > MAX_SEED_BYTES or data in seen:
            continue
        seen.add(data)
        safe = re.sub(r"[^A-Za-z0-9_.-]", "_", origin)
        with open(os.path.join(directory, "seed_" + safe), "wb") as f:
            f.write(data)
        count += 1
    print(f"{target}: {count} seeds")


# ---- KASM --------------------------------------------------------------------------

def files_with_suffix(directory, suffix):
    path = os.path.join(ROOT, directory)
    if not os.path.isdir(path):
        return []
    return sorted(os.path.join(path, name) for name in os.listdir(path) if name.endswith(suffix))


ESCAPES = {"n": b"\n", "t": b"\t", "r": b"\r", "\\": b"\\", '"': b'"', "'": b"'", "0": b"\0", "v": b"\v",
           "f": b"\f", "a": b"\a", "b": b"\b"}


def decode_literal(body):
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            e = body[i + 1]
            if e == "x":
                m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
                out += bytes([int(m.group(0), 16) & 0xFF])
                i += 2 + len(m.group(0))
                continue
            out += ESCAPES.get(e, e.encode())
            i += 2
            continue
        out += c.encode()
        i += 1
    return bytes(out)


LITERAL = re.compile(r'\s*(?:R"([^(\s]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)")', re.S)
CALL = re.compile(r"\bassemble(?:Ok|WithStack)?\s*\(")


def literals_after(text, position):
    """The concatenated string literals that start at position, or None."""
    data = b""
    found = False
    while True:
        m = LITERAL.match(text, position)
        if not m:
            break
        found = True
        data += m.group(2).encode() if m.group(2) is not None else decode_literal(m.group(3))
        position = m.end()
    return data if found else None


ENTRY = re.compile(r'O\(\w+, "(\w+)", (\d), \w+, (\w+), (\w+), \d\)')
# An operand of each required type of the instruction table.
OPERAND_OF_TYPE = {"I": "ix1", "F": "fx0", "F2": "fx2", "F3": "fx4", "V": "ix3"}
# Programs around the instructions that need a context to run.
CONTEXT = {
    "jmp": "jmp 1", "je": "je 1 ix1", "jne": "jne 1 ix1", "jl": "jl 1 ix1", "jle": "jle 1 ix1",
    "jg": "jg 1 ix1", "jge": "jge 1 ix1", "push": "push 16\npop 16", "pop": "push 16\npop 16",
    "vpush": "vpush fx4<vec3>\nvpop fx8<vec3>", "vpop": "vpush ix1\nvpop ix2",
    "rpush": "rpush 24 196611\nrpop 24 196611", "rpop": "rpush 24 196611\nrpop 24 196611",
    "call": "call f\njmp end\nf:\nret 0\nend:\nnop", "ret": "push 8\nmov [esp] 2\nret 0",
    "callext": "callext 1",
}


def instruction_table():
    """(mnemonic, operand count, left type, right type) of every opcode, in order."""
    text = read(os.path.join(ROOT, "vm", "isa", "OpcodeList.h")).decode()
    return [(m, int(n), l, r) for m, n, l, r in ENTRY.findall(text)]


def instruction_seeds():
    """One program per mnemonic: registers set up, then the instruction."""
    setup = "mov ix1 3\nmov ix2 -7\nvmov fx0 1.5\nv2mov fx2 (0.5,-2)\nv3mov fx4 (1,2,3)\n"
    seeds = []
    for mnemonic, count, left, right in instruction_table():
        line = CONTEXT.get(mnemonic)
        if line is None:
            operands = [OPERAND_OF_TYPE.get(t, "ix1") for t in (left, right)][:count]
            line = " ".join([mnemonic] + operands)
        seeds.append(("instruction_" + mnemonic, (setup + line + "\n").encode()))
    return seeds


def kasm_seeds():
    seeds = instruction_seeds()
    for directory in ("examples", "tests/e2e/fixtures", "bench/programs", "vm/kasm/tests/fixtures"):
        for path in files_with_suffix(directory, ".kasm"):
            seeds.append((directory.replace("/", "_") + "_" + os.path.basename(path), read(path)))
    test_folders = ("vm/isa/tests", "vm/kasm/tests", "vm/machine/tests", "vm/engine/tests")
    for path in (path for folder in test_folders for path in files_with_suffix(folder, ".cpp")):
        text = read(path).decode("utf-8", "replace")
        for m in CALL.finditer(text):
            data = literals_after(text, m.end())
            if data is not None:
                line = text.count("\n", 0, m.start()) + 1
                seeds.append((f"{os.path.basename(path)[:-4]}_{line}", data))
    return seeds


# ---- Command line ------------------------------------------------------------------

def bash_words(text):
    """shlex words, with bash's $'...' quoting turned into the bytes it stands for."""
    words = []
    for word in shlex.split(re.sub(r"\$'((?:[^'\\]|\\.)*)'", lambda m: "'" + m.group(1) + "'", text)):
        words.append(decode_literal(word) if "\\x" in word else word.encode())
    return words


def command_line_seeds():
    seeds = []
    with open(os.path.join(ROOT, "tests", "e2e", "cases.txt"), encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.rstrip("\n").split(" | ")
            if len(fields) < 3:
                continue
            try:
                words = bash_words(fields[2].strip())
            except ValueError:
                continue
            seeds.append(("e2e_" + fields[0].strip(), b"\n".join(words) + b"\n"))
    return seeds


# ---- Debugger ----------------------------------------------------------------------

COMMAND_STREAMS = {
    "continue": b"c\n",
    "steps": b"n\nn\nl\nn\np ix0\nn\nc\n",
    "breakpoints": b"b add 5\nb add 12\nc\nl\np sum\np n\nc\np result\nc\n",
    "prints": b"p rax\np ix15\np fx3\np [esp]\np [esp+8]\np [esp+-8]\np loop\np 42\np new i64\np new float\n"
              b"p pair vec2\nc\n",
    "jumps": b"n\nj\nn\nj\nc\n",
    "abort": b"n\nn\na\n",
    "help": b"help\nh b\nhelp p\nLIST\n\n   \nb\nb del 1\nb add\nb add 0\nb add x\nb add 99999\nc\n",
}


def debugger_seeds():
    seeds = []
    session = os.path.join(ROOT, "tests", "e2e", "fixtures", "debug_session.txt")
    streams = dict(COMMAND_STREAMS)
    if os.path.exists(session):
        streams["e2e_session"] = read(session)
    for name, stream in sorted(streams.items()):
        for choice in range(8):
            seeds.append((f"{name}_{choice}", bytes([choice]) + stream))
    return seeds


# ---- KELV ----------------------------------------------------------------------------

RAW_LITERAL = re.compile(r'R"([^(\s]*)\((.*?)\)\1"', re.S)


def kelv_seeds():
    seeds = []
    for directory in ("examples", "tests/e2e/fixtures"):
        for path in files_with_suffix(directory, ".kelv"):
            seeds.append((directory.replace("/", "_") + "_" + os.path.basename(path), read(path)))
    for path in files_with_suffix("compiler/tests", ".cpp"):
        text = read(path).decode()
        for number, m in enumerate(RAW_LITERAL.finditer(text)):
            source = m.group(2)
            if ";" in source:
                seeds.append(("compiler_tests_%s_%d" % (os.path.basename(path)[:-4], number), source.encode()))
    return seeds


# ---- Dictionaries ------------------------------------------------------------------

def write_dictionary(target, comment, words):
    path = os.path.join(ROOT, "fuzz", "dict", target + ".dict")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="ascii") as f:
        f.write("# " + comment + " (written by collect_seeds.py)\n")
        for word in dict.fromkeys(words):
            escaped = "".join(c if 32 <= ord(c) < 127 and c not in '"\\' else "\\x%02x" % ord(c) for c in word)
            f.write('"' + escaped + '"\n')


def kasm_words():
    words = [m for m, _, _, _ in instruction_table()]
    words += ["ix%d" % i for i in range(16)] + ["fx%d" % i for i in range(0, 48, 3)] + ["fx47", "fx46"]
    words += ["rax", "rbx", "rcx", "rdx", "esp", "[esp]", "[esp+", "[esp+8]", "]", "[", "+", "-"]
    words += ["<i64>", "<f32>", "<f32x2>", "<f32x3>", "<int>", "<float>", "<vec2>", "<vec3>", "<", ">"]
    words += [":", ",", " ", "(", ")", "{", "}", "//", "\n", "\r\n", "0x", "0", "-1", "8", "16", "1.5", "(1,2)",
              "(1,2,3)", "1e38", "nan", "inf", "9223372036854775807", "-9223372036854775808", "loop:", "loop"]
    return words


def command_line_words():
    words = ["--" + name for name in ("mode", "language", "stack-size", "level", "dump-trees", "output", "debug",
                                      "profile", "verify", "verbose", "help", "about", "credits")]
    words += ["-m", "-g", "-s", "-l", "-t", "-o", "-d", "-p", "-v", "-h", "--", "-", "=", ":", ",", "\n"]
    words += ["execute", "compile-info", "disassemble", "KELV", "KASM", "kasm", "prog.kasm", "true", "false", "0",
              "1", "-1", "0x10", "2097152", "4294967296", "x=5", "y:float=1.5", "z:int=-3", "s:string=abc"]
    words += [":" + k + "=" for k in ("int", "uint", "int64", "uint64", "boolean", "bool", "char", "int8", "uint8",
                                      "byte", "string", "float", "double")]
    return words


def kelv_words():
    words = ["int", "float", "vec2", "vec3", "void", "if", "else", "while", "do", "for", "return", "break",
             "continue"]
    words += ["abs", "min", "max", "fabs", "fmin", "fmax", "fcomplement", "freciprocal", "ffract", "fexp", "fpow",
              "fsin", "fcos", "fastcos", "fstep", "fsmoothstep0", "v2abs", "v2complement", "v2reciprocal",
              "v2fract", "v2normalize", "v2length", "v3abs", "v3complement", "v3reciprocal", "v3fract",
              "v3normalize", "v3length"]
    words += ["<=", ">=", "==", "!=", "&&", "||", ".x", ".y", ".z", "+", "-", "*", "/", "%", "<", ">", "!", "=",
              "(", ")", "{", "}", ";", ",", "//", "\n", " - ", "0", "1", "010", "0x1f", "1.5", "2.5e1", "1.0f",
              "9223372036854775807", "int x = ", "float f(float a) {", "return ", "for (int i = 0; i < 3; i = i + 1) {",
              "vec3(1, 2, 3)", "vec2(0.5)", "} else {"]
    return words


def debugger_words():
    words = ["continue", "next", "list", "break", "breakpoint", "print", "jump", "abort", "help"]
    words += ["c", "n", "l", "b", "p", "j", "a", "h", "add", "del", "\n", " ", "b add ", "p ", "help b"]
    words += ["n", "sum", "result", "ratio", "pair", "point", "loop", "square", "end", "ix0", "rax", "fx3",
              "[esp]", "[esp+8]", "[esp+", "i64", "float", "vec2", "vec3", "<vec3>", "0x", "-1"]
    return words


def main():
    write_dictionary("kasm", "KASM mnemonics, register names, operand syntax and constants", kasm_words())
    write_dictionary("command_line", "kelv options, aliases, values and parameter syntax", command_line_words())
    write_dictionary("debugger", "debugger commands and the names of the fixed program", debugger_words())
    write_dictionary("kelv", "KELV keywords, types, intrinsics, operators and literal forms", kelv_words())
    write_seeds("kasm", kasm_seeds())
    write_seeds("command_line", command_line_seeds())
    write_seeds("debugger", debugger_seeds())
    write_seeds("kelv", kelv_seeds())
    return 0


if __name__ == "__main__":
    sys.exit(main())
