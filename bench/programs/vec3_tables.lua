-- The algorithm of vec3_loop.kelv with each vector a table of three numbers.
local sqrt = math.sqrt
local function normalize(v)
    local k = 1 / sqrt(v[1] * v[1] + v[2] * v[2] + v[3] * v[3])
    return {v[1] * k, v[2] * k, v[3] * k}
end
local function scale(v, f)
    return {v[1] * f, v[2] * f, v[3] * f}
end
local function add(a, b)
    return {a[1] + b[1], a[2] + b[2], a[3] + b[3]}
end
local function length(v)
    return sqrt(v[1] * v[1] + v[2] * v[2] + v[3] * v[3])
end
local function vectors(k)
    local v = {1.0, 2.0, 3.0}
    local d = {0.25, 0.5, 0.75}
    local i = 0
    while i < k do
        v = normalize(v)
        v = scale(v, 1.5)
        v = add(v, d)
        i = i + 1
    end
    return length(v)
end
print(string.format("%g", vectors(tonumber(arg[1]))))
