-- A prime count by trial division, scalars only: the primes below n.
local function isPrime(candidate)
    if candidate < 2 then
        return false
    end
    if candidate % 2 == 0 then
        return candidate == 2
    end
    local divisor = 3
    while divisor * divisor <= candidate and candidate % divisor ~= 0 do
        divisor = divisor + 2
    end
    return divisor * divisor > candidate
end

local function countPrimes(limit)
    local count = 0
    for candidate = 2, limit - 1 do
        if isPrime(candidate) then
            count = count + 1
        end
    end
    return count
end

print(string.format("%d", countPrimes(tonumber(arg[1]))))
