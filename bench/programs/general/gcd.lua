-- A gcd loop with %: the sum of gcd(i, j) over all pairs 1 <= i < j <= n.
local function gcd(a, b)
    while b ~= 0 do
        local rest = a % b
        a = b
        b = rest
    end
    return a
end

local function gcdSum(limit)
    local total = 0
    for j = 2, limit do
        for i = 1, j - 1 do
            total = total + gcd(i, j)
        end
    end
    return total
end

print(string.format("%d", gcdSum(tonumber(arg[1]))))
