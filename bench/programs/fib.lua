-- Recursive Fibonacci: the recursion of fib.kelv and fib.kasm.
local function fib(n)
    if n < 2 then
        return n
    end
    return fib(n - 1) + fib(n - 2)
end
print(string.format("%d", fib(tonumber(arg[1]))))
