-- Call-heavy recursion: the Takeuchi function.
local function tak(x, y, z)
    if y < x then
        return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
    end
    return z
end

local function repeat_(times)
    local total = 0
    for i = 0, times - 1 do
        total = total + tak(18 + i % 3, 12, 6)
    end
    return total
end

print(string.format("%d", repeat_(tonumber(arg[1]))))
