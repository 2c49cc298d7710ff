-- Digit loops: counts the palindromes up to n and adds up the digit sums up to n.
local function reversed(value)
    local result = 0
    while value > 0 do
        result = result * 10 + value % 10
        value = value // 10
    end
    return result
end

local function digitSum(value)
    local sum = 0
    while value > 0 do
        sum = sum + value % 10
        value = value // 10
    end
    return sum
end

local function countPalindromes(limit)
    local count = 0
    for i = 1, limit do
        if reversed(i) == i then
            count = count + 1
        end
    end
    return count
end

local function totalDigitSum(limit)
    local total = 0
    local i = 1
    while i <= limit do
        total = total + digitSum(i)
        i = i + 1
    end
    return total
end

local n = tonumber(arg[1])
print(string.format("%d", countPalindromes(n)))
print(string.format("%d", totalDigitSum(n)))
