-- Block locals inside loops: each iteration splits a mixed number into parts held in
-- locals of the loop body and of the branches inside it.
local function mix(count)
    local total = 0
    for i = 0, count - 1 do
        local hash = (i * 7919 + 13) % 1000003
        local low = hash % 1000
        local high = hash // 1000
        if low > high then
            local difference = low - high
            total = total + difference
        else
            local difference = high - low
            local doubled = difference * 2
            total = total + doubled % 1001
        end
    end
    return total
end

print(string.format("%d", mix(tonumber(arg[1]))))
