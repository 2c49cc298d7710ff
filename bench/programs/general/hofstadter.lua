-- Mutual recursion: Hofstadter's female and male sequences, without memory.
local male

local function female(k)
    if k == 0 then
        return 1
    end
    return k - male(female(k - 1))
end

male = function(k)
    if k == 0 then
        return 0
    end
    return k - female(male(k - 1))
end

local function sumBoth(limit)
    local total = 0
    for k = 0, limit do
        total = total + female(k) * 3 + male(k)
    end
    return total
end

print(string.format("%d", sumBoth(tonumber(arg[1]))))
