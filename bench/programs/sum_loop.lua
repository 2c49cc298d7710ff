-- Sum of 0 .. n-1 in a loop, counting down: the same steps as sum_loop.kasm.
local n = tonumber(arg[1])
local i, sum = n, 0
while i > 0 do
    i = i - 1
    sum = sum + i
end
print(string.format("%d", sum))
