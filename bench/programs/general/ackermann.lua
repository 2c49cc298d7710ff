-- Call-heavy recursion: the Ackermann function for small arguments, summed.
local function ackermann(m, k)
    if m == 0 then
        return k + 1
    end
    if k == 0 then
        return ackermann(m - 1, 1)
    end
    return ackermann(m - 1, ackermann(m, k - 1))
end

local function sumUpTo(limit)
    local total = 0
    for k = 0, limit do
        total = total + ackermann(2, k * 50) + ackermann(3, k)
    end
    return total
end

print(string.format("%d", sumUpTo(tonumber(arg[1]))))
