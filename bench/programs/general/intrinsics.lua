-- Float intrinsics: on a grid of points with steps of 1/256, counts those inside the
-- unit disk (a square root), under a bell curve (exp) and inside a band of a wave.
local sqrt, exp, sin, cos, abs = math.sqrt, math.exp, math.sin, math.cos, math.abs

local function scan(rows)
    local disk, bell, wave = 0, 0, 0
    local step = 0.00390625
    local y = -4.0
    for _ = 1, rows do
        local x = -4.0
        for _ = 1, 2048 do
            local radius = sqrt(x * x + y * y)
            if radius < 1 then
                disk = disk + 1
            end
            if exp(-radius * radius) >= 0.5 then
                bell = bell + 1
            end
            if abs(sin(x * 3) * cos(y * 2)) < 0.0625 then
                wave = wave + 1
            end
            x = x + step
        end
        y = y + step
    end
    return disk, bell, wave
end

local disk, bell, wave = scan(tonumber(arg[1]))
print(string.format("%d", disk))
print(string.format("%d", bell))
print(string.format("%d", wave))
