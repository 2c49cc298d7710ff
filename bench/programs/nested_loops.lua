-- Two nested for loops summing i * j over 0 .. n-1: the algorithm of nested_loops.kelv.
local function nested(k)
    local s = 0
    for i = 0, k - 1 do
        for j = 0, k - 1 do
            s = s + i * j
        end
    end
    return s
end
print(string.format("%d", nested(tonumber(arg[1]))))
