-- Nested loops with dependent bounds: the integer triangles a <= b <= c with
-- a + b > c and a perimeter of at most n, and the sum of their longest sides.
local longestSum = 0

local function countTriangles(perimeter)
    local count = 0
    for a = 1, perimeter // 3 do
        local b = a
        while a + b + b <= perimeter do
            local c = b
            while c < a + b and a + b + c <= perimeter do
                count = count + 1
                longestSum = longestSum + c
                c = c + 1
            end
            b = b + 1
        end
    end
    return count
end

print(string.format("%d", countTriangles(tonumber(arg[1]))))
print(string.format("%d", longestSum))
