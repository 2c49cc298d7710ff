-- A float escape-time grid: the Mandelbrot set on a grid of 384 x 320 points with
-- steps of 1/128, n iterations per point without an early exit, z kept in a box.
local min, max = math.min, math.max
local inside = 0

local function iterations(cx, cy, limit)
    local x, y = 0.0, 0.0
    local alive = 1
    local count = 0
    for _ = 1, limit do
        local xx, yy = x * x, y * y
        if xx + yy >= 4 then
            alive = 0
        end
        count = count + alive
        local xy = x * y
        x = min(max(xx - yy + cx, -4), 4)
        y = min(max(xy + xy + cy, -4), 4)
    end
    inside = inside + alive
    return count
end

local function grid(limit)
    local total = 0
    local step = 0.0078125
    local cy = -1.25
    for _ = 1, 320 do
        local cx = -2.0
        for _ = 1, 384 do
            total = total + iterations(cx, cy, limit)
            cx = cx + step
        end
        cy = cy + step
    end
    return total
end

local total = grid(tonumber(arg[1]))
print(string.format("%g", inside))
print(string.format("%g", total))
