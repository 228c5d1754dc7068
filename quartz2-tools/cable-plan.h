// The cable channel plan that the channel search walks, in search order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct cable_channel {
    int32_t centre_khz;
    int32_t bandwidth_hz;
};

namespace cable_plan_detail {

struct run {
    int32_t first_khz, spacing_khz, count, bandwidth_hz;
};

// Entry 6 (107.5 MHz, 7 MHz wide) overlaps entry 7 (113 MHz, 8 MHz wide);
// both are searched.
constexpr run runs[] = {
    { 50500, 7000, 3, 7000000 },  { 73000, 8000, 2, 8000000 },   { 107500, 0, 1, 7000000 },
    { 113000, 8000, 2, 8000000 }, { 128500, 7000, 25, 7000000 }, { 306000, 8000, 70, 8000000 },
};

constexpr std::array<cable_channel, 103> build()
{
    std::array<cable_channel, 103> plan{};
    std::size_t n = 0;
    for (const run &r : runs)
        for (int32_t i = 0; i < r.count; i++)
            plan[n++] = { r.first_khz + i * r.spacing_khz, r.bandwidth_hz };
    return plan;
}

} // namespace cable_plan_detail

inline constexpr std::array<cable_channel, 103> cable_plan = cable_plan_detail::build();

static_assert(cable_plan[32].centre_khz == 296500);
static_assert(cable_plan[33].centre_khz == 306000);
static_assert(cable_plan[102].centre_khz == 858000);
