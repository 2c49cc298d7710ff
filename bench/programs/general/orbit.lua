-- vec3 integration in locals: a particle in a periodic box (the unit cube, wrapped at
-- its faces), pulled by a force that grows with its distance from one corner; each
-- vector is three local numbers.
local floor = math.floor

local function integrate(steps)
    local px, py, pz = 0.125, 0.5, 0.75
    local vx, vy, vz = 0.3125, 0.0625, 0.5625
    local dx, dy, dz = 0.0000152587890625, 0.000030517578125, 0.0001068115234375
    for _ = 1, steps do
        local fx, fy, fz = px * 2.0 - 1.0, py * 2.0 - 1.0, pz * 2.0 - 1.0
        vx, vy, vz = vx + fx + dx, vy + fy + dy, vz + fz + dz
        vx, vy, vz = vx - floor(vx), vy - floor(vy), vz - floor(vz)
        px, py, pz = px + vx, py + vy, pz + vz
        px, py, pz = px - floor(px), py - floor(py), pz - floor(pz)
    end
    return px, py, pz, vx, vy, vz
end

local px, py, pz, vx, vy, vz = integrate(tonumber(arg[1]))
print(string.format("(%g, %g, %g)", px, py, pz))
print(string.format("(%g, %g, %g)", vx, vy, vz))
