-- Sum of 0 .. n-1 in a numeric for loop: the algorithm of for_sum.kelv.
local function sum(k)
    local s = 0
    for i = 0, k - 1 do
        s = s + i
    end
    return s
end
print(string.format("%d", sum(tonumber(arg[1]))))
