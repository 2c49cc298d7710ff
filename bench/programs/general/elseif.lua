-- An else-if chain inside a loop: numbers from a linear congruential generator sorted
-- into five bands, each band adding its own weight to a score.
local function score(count)
    local state = 12345
    local total = 0
    for i = 0, count - 1 do
        state = (state * 75 + 74) % 65537
        local band = state % 100
        if band < 10 then
            total = total + 1
        elseif band < 30 then
            total = total + 3
        elseif band < 60 then
            total = total + band % 7
        elseif band < 90 then
            total = total - 2
        else
            total = total + i % 5
        end
    end
    return total
end

print(string.format("%d", score(tonumber(arg[1]))))
