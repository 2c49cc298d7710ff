-- Sum of 0 .. n-1 in a while loop over two locals: the algorithm of while_sum.kelv
-- and while_stack.kasm.
local function sum(k)
    local s, i = 0, 0
    while i < k do
        s = s + i
        i = i + 1
    end
    return s
end
print(string.format("%d", sum(tonumber(arg[1]))))
