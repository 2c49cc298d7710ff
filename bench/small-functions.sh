# Sourced by the benchmark scripts: small_functions LINES KELV-FILE LUA-FILE
# Writes a KELV program of about `lines` lines and its Lua twin. Three shapes of
# function take turns; each calls the one before it behind a condition that does not
# hold when run, so execute mode stays short.
small_functions() {
    local lines=$1 kelv=$2 lua=$3
    awk -v lines="$lines" -v kf="$kelv" -v lf="$lua" '
    function loop(k) {
        printf "int f%d(int a, int b) {\n    int s = a + b * %d;\n    int i = 0;\n    while (i < b) {\n", k, k % 9 + 1 > kf
        printf "        s = s + i %% 7;\n        i = i + 1;\n    }\n    if (s > 100000) {\n" > kf
        printf "        s = s - f%d(a, 1);\n    }\n    return s;\n}\n", k - 1 > kf
        printf "function f%d(a, b)\n    local s = a + b * %d\n    local i = 0\n    while i < b do\n", k, k % 9 + 1 > lf
        printf "        s = s + i %% 7\n        i = i + 1\n    end\n    if s > 100000 then\n" > lf
        printf "        s = s - f%d(a, 1)\n    end\n    return s\nend\n", k - 1 > lf
        return 12
    }
    function branch(k) {
        printf "int f%d(int a, int b) {\n    int t = a * 2 - b;\n    if (t < 0) {\n        t = 0 - t;\n", k > kf
        printf "    } else {\n        t = t + %d %% 13;\n    }\n    int u = t / 3 + a;\n", k > kf
        printf "    if (u > 100000 && b != %d) {\n        u = f%d(u, t);\n    }\n    return u + t;\n}\n", k, k - 1 > kf
        printf "function f%d(a, b)\n    local t = a * 2 - b\n    if t < 0 then\n        t = 0 - t\n", k > lf
        printf "    else\n        t = t + %d %% 13\n    end\n    local u = t // 3 + a\n", k > lf
        printf "    if u > 100000 and b ~= %d then\n        u = f%d(u, t)\n    end\n    return u + t\nend\n", k, k - 1 > lf
        return 13
    }
    function calls(k) {
        printf "int f%d(int a, int b) {\n    int p = (a + %d) * (b - 1);\n    int q = p %% 5 + a / 2;\n", k, k % 17 > kf
        printf "    if (!(q < 100000)) {\n        q = f%d(q, p) + f%d(p, q);\n    }\n", k - 1, k - 1 > kf
        printf "    return p - q * 2;\n}\n" > kf
        printf "function f%d(a, b)\n    local p = (a + %d) * (b - 1)\n    local q = p %% 5 + a // 2\n", k, k % 17 > lf
        printf "    if not (q < 100000) then\n        q = f%d(q, p) + f%d(p, q)\n    end\n", k - 1, k - 1 > lf
        printf "    return p - q * 2\nend\n" > lf
        return 8
    }
    BEGIN {
        printf "int f0(int a, int b) {\n    return a + b;\n}\n" > kf
        printf "function f0(a, b)\n    return a + b\nend\n" > lf
        written = 3
        for (k = 1; written < lines - 1; ++k) {
            if (k % 3 == 0) written += loop(k)
            else if (k % 3 == 1) written += branch(k)
            else written += calls(k)
        }
        printf "int r = f%d(1, 2);\n", k - 1 > kf
        printf "r = f%d(1, 2)\n", k - 1 > lf
    }'
}
