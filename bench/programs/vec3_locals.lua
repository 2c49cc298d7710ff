-- The algorithm of vec3_loop.kelv with each vector three local numbers.
local sqrt = math.sqrt
local function vectors(k)
    local x, y, z = 1.0, 2.0, 3.0
    local dx, dy, dz = 0.25, 0.5, 0.75
    local i = 0
    while i < k do
        local f = 1 / sqrt(x * x + y * y + z * z)
        x, y, z = x * f, y * f, z * f
        x, y, z = x * 1.5, y * 1.5, z * 1.5
        x, y, z = x + dx, y + dy, z + dz
        i = i + 1
    end
    return sqrt(x * x + y * y + z * z)
end
print(string.format("%g", vectors(tonumber(arg[1]))))
