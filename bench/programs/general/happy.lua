-- A do-while and for mix: the happy numbers up to n (repeat-until for do-while).
local stepTotal = 0

local function squareDigitSum(value)
    local sum = 0
    repeat
        local digit = value % 10
        sum = sum + digit * digit
        value = value // 10
    until value <= 0
    return sum
end

local function isHappy(start)
    local value = start
    repeat
        value = squareDigitSum(value)
        stepTotal = stepTotal + 1
    until value == 1 or value == 4
    return value == 1
end

local function countHappy(limit)
    local count = 0
    for i = 1, limit do
        if isHappy(i) then
            count = count + 1
        end
    end
    return count
end

print(string.format("%d", countHappy(tonumber(arg[1]))))
print(string.format("%d", stepTotal))
