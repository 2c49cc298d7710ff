-- Loops with % and //: modular powers by repeated squaring, summed over many bases.
local function powerModulo(base, exponent, modulus)
    local result = 1
    local square = base % modulus
    local rest = exponent
    while rest > 0 do
        if rest % 2 == 1 then
            result = result * square % modulus
        end
        square = square * square % modulus
        rest = rest // 2
    end
    return result
end

local function sumOfPowers(count)
    local modulus = 1000003
    local total = 0
    for i = 2, count - 1 do
        total = (total + powerModulo(i, i * 7 + 100000, modulus)) % modulus
    end
    return total
end

print(string.format("%d", sumOfPowers(tonumber(arg[1]))))
