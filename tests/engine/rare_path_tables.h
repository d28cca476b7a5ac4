// Arguments of the fast pair loops' rare paths, made by bench/search_rare_paths.cpp (its
// comment says what each search asks for) against the pow of glibc 2.36; do not edit.
// Each offset places particle 1 at (dx, dy, dz) from particle 0 at the origin: the pair's
// squared distance ((dx dx + dy dy) + dz dz) is the searched one, and with dx a power of
// two the x component of each acceleration is exactly -dx or dx times the force factor.
// Distances from a midpoint are in last places of the power.
#pragma once

struct PairOffset {
  double dx, dy, dz;
};

// An offset with the binade of a running sum for which its energy's units are counted.
struct BinadePair {
  PairOffset at;
  int binade;
};

// Far pairs whose x^-7 from pow lies outside the rough bracket narrowed to 2^-51.
inline const PairOffset kOutsideNarrowedRoughBracket[] = {
    // x = 9.5033305560731236: pow's x^-7 is c7 (1 +3.00 2^-52)
    {0x1p+1, 0x1.2623bd9387b1dp+1, 0x1.e3383b57b5c7p-2},
    // x = 9.4724319657510989: pow's x^-7 is c7 (1 +2.00 2^-52)
    {0x1p+1, 0x1.23c6df5d99d31p+1, 0x1.0d1eb6bd18151p-1},
    // x = 9.4770077593247795: pow's x^-7 is c7 (1 -2.50 2^-52)
    {0x1p+1, 0x1.2a0fd40ccab13p+1, 0x1.de83eaea8fc88p-3},
    // x = 9.4926336618514284: pow's x^-7 is c7 (1 +2.00 2^-52)
    {0x1p+1, 0x1.281ae26a08cep+1, 0x1.80c28d45569bep-2},
    // x = 9.4648119239503909: pow's x^-7 is c7 (1 -2.50 2^-52)
    {0x1p+1, 0x1.259a6181b0452p+1, 0x1.cdd6966f9e7b1p-2},
    // x = 9.4939898564388052: pow's x^-7 is c7 (1 +2.00 2^-52)
    {0x1p+1, 0x1.23be36072c88ap+1, 0x1.17fcabaa05e83p-1},
    // x = 9.4472981761738186: pow's x^-7 is c7 (1 +2.00 2^-52)
    {0x1p+1, 0x1.2a1ad0d69f07ep+1, 0x1.38c135bcd276ep-3},
    // x = 9.4779740256233982: pow's x^-7 is c7 (1 -2.50 2^-52)
    {0x1p+1, 0x1.296358ca78ddcp+1, 0x1.21b6736b2aec6p-2},
};

// Pairs where pow rounds both powers the other way, and only both together change
// the force factor.
inline const PairOffset kBothPowersMisrounded[] = {
    // x = 2.0623717628687945: x^-7 0.0011, x^-4 0.0007 from a midpoint
    {0x1p+0, 0x1.f2e0f31be64f2p-1, 0x1.582d4270ea77ep-2},
    // x = 2.4997803565877503: x^-7 0.0005, x^-4 0.0003 from a midpoint
    {0x1p+0, 0x1.2f6c3188fa023p+0, 0x1.3b93c6a6080eep-2},
    // x = 2.6451849746687155: x^-7 0.0009, x^-4 0.0004 from a midpoint
    {0x1p+0, 0x1.a368050feaeb1p-1, 0x1.f9585a95f7b56p-1},
    // x = 2.6162089361772818: x^-7 0.0003, x^-4 0.0026 from a midpoint
    {0x1p+0, 0x1.214be4c785295p+0, 0x1.2a2d6449cc97bp-1},
    // x = 1.7626816717887697: x^-7 0.0000, x^-4 0.0011 from a midpoint
    {0x1p+0, 0x1.14ed3c0f3a2fp-3, 0x1.b9bef047c3a2fp-1},
    // x = 2.0212915808638754: x^-7 0.0004, x^-4 0.0004 from a midpoint
    {0x1p+0, 0x1.eeb372a25ac3ap-1, 0x1.2f4a96ac5c1ap-2},
};

// Pairs whose q^6 from pow lies on the other side of a midpoint, q^12 far from one,
// and the pair energy shows the choice: four exact midpoints, four near ones.
inline const PairOffset kSixthPowerMisrounded[] = {
    // x = 1.0279149103029115, q = 0x1.f9p-1: q^6 0.0000 from a midpoint (exact)
    {0x0p+0, 0x0p+0, 0x1.038c6b78247fcp+0},
    // x = 1.0785644047085154, q = 0x1.edp-1: q^6 0.0000 from a midpoint (exact)
    {0x0p+0, 0x0p+0, 0x1.09ddba6af836p+0},
    // x = 1.1053046561734461, q = 0x1.e7p-1: q^6 0.0000 from a midpoint (exact)
    {0x0p+0, 0x0p+0, 0x1.0d24456359e3ap+0},
    // x = 1.1330518108064886, q = 0x1.e1p-1: q^6 0.0000 from a midpoint (exact)
    {0x0p+0, 0x0p+0, 0x1.107fbbe01108p+0},
    // x = 1.6086875651727137, q = 0x1.93ad562431c2dp-1: q^6 0.0001 from a midpoint
    {0x1p+0, 0x1.3195cdf61b956p-1, 0x1.0141f4d8e916ap-1},
    // x = 1.1858684884677229, q = 0x1.d62aa0c973118p-1: q^6 0.0001 from a midpoint
    {0x1p+0, 0x1.7ef58ea39841cp-3, 0x1.8dc8ecccf7762p-2},
    // x = 3.3126310378361383, q = 0x1.194f122a51393p-1: q^6 0.0009 from a midpoint
    {0x1p+0, 0x1.5d6b7fbccd9a1p-2, 0x1.7b6173cdd5277p+0},
    // x = 1.5272188358196614, q = 0x1.9e4ddf5f1b71bp-1: q^6 0.0018 from a midpoint
    {0x1p+0, 0x1.77ffa58da177ep-3, 0x1.67aea7ca3afdcp-1},
};

// Far pairs where one last place of x^-7 changes the force factor.
inline const PairOffset kFarPairsWhereTheSeventhDecides[] = {
    // x^-7 = 2^-53.321 x^-4, 0.0975 from a midpoint
    {0x1p+8, 0x1.8e2921ae2917p+8, 0x1.6cac3af5006c2p-3},
    // x^-7 = 2^-52.148 x^-4, 0.1367 from a midpoint
    {0x1p+8, 0x1.448f452730198p+8, 0x1.29431773cf665p-3},
};

// Squared distances whose x^-4 lies between 1/100 of a last place and pow's error
// bound from a midpoint.
inline const double kFourthPowerInTheFineBand[] = {
    // x^-4 0.01059 from a midpoint, pow's bound 0.01085
    0x1.2a61ca17a3e5cp-17,
    // x^-4 0.01013 from a midpoint, pow's bound 0.01055
    0x1.da3495cf3f09p-15,
    // x^-4 0.01057 from a midpoint, pow's bound 0.01083
    0x1.45eed7d9040aep-17,
    // x^-4 0.01054 from a midpoint, pow's bound 0.01068
    0x1.af0c7547d91b8p-16,
    // x^-4 0.01015 from a midpoint, pow's bound 0.01042
    0x1.17f2cd5162675p-13,
    // x^-4 0.01062 from a midpoint, pow's bound 0.01090
    0x1.9fd9c3ea3e133p-18,
    // x^-4 0.01025 from a midpoint, pow's bound 0.01079
    0x1.a82aa498a6187p-17,
    // x^-4 0.01066 from a midpoint, pow's bound 0.01087
    0x1.075737eea05dcp-17,
};

// Close pairs whose bounded energy lies farthest from their energy, with the binade
// for which their unit count needs that distance as its bound.
inline const BinadePair kBoundedEnergiesFarthestOff[] = {
    // x = 0.0038118148028770818: |e' - e| = 96.7 2^-53 M, needs B >= 89.8 2^-53 M
    {{0x0p+0, 0x0p+0, 0x1.f9c5f2778f342p-5}, 55},
    // x = 0.24407959660497544: |e' - e| = 97.0 2^-53 M, needs B >= 83.1 2^-53 M
    {{0x0p+0, 0x0p+0, 0x1.f9e6b3effbb3ap-2}, 21},
    // x = 0.00024158429241525481: |e' - e| = 97.6 2^-53 M, needs B >= 82.6 2^-53 M
    {{0x0p+0, 0x0p+0, 0x1.fd4ffbe40e572p-7}, 79},
    // x = 0.060928614061875788: |e' - e| = 96.1 2^-53 M, needs B >= 82.4 2^-53 M
    {{0x0p+0, 0x0p+0, 0x1.f985cb183fbb3p-3}, 31},
};
