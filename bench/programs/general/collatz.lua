-- A Collatz-style loop: the total number of steps from every start below n down to 1,
-- and the start with the longest run.
local longestStart = 0

local function stepsToOne(start)
    local value = start
    local steps = 0
    while value ~= 1 do
        if value % 2 == 0 then
            value = value // 2
        else
            value = 3 * value + 1
        end
        steps = steps + 1
    end
    return steps
end

local function allSteps(limit)
    local total = 0
    local longest = 0
    for start = 1, limit - 1 do
        local steps = stepsToOne(start)
        total = total + steps
        if steps > longest then
            longest = steps
            longestStart = start
        end
    end
    return total
end

print(string.format("%d", allSteps(tonumber(arg[1]))))
print(string.format("%d", longestStart))
