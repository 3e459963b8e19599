// Arguments that kit::exp's fast path cannot decide: its approximation plus
// and minus the error bound round to two different doubles, so that the
// exact path gives the result. Found by running the fast path alone over
// 3 10^9 uniform arguments in [-746, 710] and 3 10^8 in [-2^-20, 2^-20]
// (about one argument in 2^25 is undecided; small arguments near the
// half-way points around 1 more often). Should the fast path become more
// precise, these stop exercising the exact path and the test that checks
// they are undecided says so: search again.
#pragma once

namespace exp_test {

inline constexpr double hard_arguments[] = {
    -0x1.01aaa75e1938cp+9,  -0x1.01f959b2b8159p+8, -0x1.02ad76470854cp-21, -0x1.05cb024251b78p+7,
    -0x1.05e1fe0af07e1p+8,  -0x1.093976d11e166p+9, -0x1.0a182eb18be4bp+8,  -0x1.0e74d831cd0cep+9,
    -0x1.0ea0b4cf29c5ap+9,  -0x1.115e45c5809ebp+9, -0x1.154a568a4bcf4p+7,  -0x1.156116997f6f5p+8,
    -0x1.19285ffdf2263p+9,  -0x1.1bfd7dd531364p+9, -0x1.1d6f89b799cefp+9,  -0x1.1f9e7b2812d9ep-21,
    -0x1.2324cf418e5ap-24,  -0x1.244019505727p+9,  -0x1.2495c85d1812fp-21, -0x1.24dcee7fa2ebp-21,
    -0x1.26db1af837f6ep-22, -0x1.2947b93be5975p+8, -0x1.2baf0cebfap-4,     -0x1.2bb12d113c72p+8,
    -0x1.2d855b8634684p+9,  -0x1.2f04cac38023dp+8, -0x1.3de56c459b302p+8,  -0x1.40d15224e9c4p+3,
    -0x1.438358ce855p+3,    -0x1.443f0f15d2258p+7, -0x1.4d11c1ac4371ep+9,  -0x1.4e2b8a73774f2p+9,
    -0x1.4e3f184dea418p+8,  -0x1.505e0c8345a17p+9, -0x1.60430baf5cf7cp+9,  -0x1.611a03531178ap-22,
    -0x1.6184d853e9be8p+7,  -0x1.6651e4b2bce6p+7,  -0x1.6b81b6ed245b7p-21, -0x1.74e3f7621d26ep-21,
    -0x1.896cc17d3ff0cp+8,  -0x1.932cc6d8dc0c2p+8, -0x1.946f7f89fbcp-29,   -0x1.9721e65dee8c5p+8,
    -0x1.a4eb7ad1747f8p+8,  -0x1.a5a7b8a42915bp+8, -0x1.aa8032479b268p+6,  -0x1.ac1e16c9673p+5,
    -0x1.baa0a044023d8p+6,  -0x1.bbbc2da4f645fp+8, -0x1.bd77b218564cbp+8,  -0x1.c6ea5253c7d6p-22,
    -0x1.cb8fa48a7ed12p+8,  -0x1.d5efa36eecf32p+8, -0x1.d6646c0193724p+7,  -0x1.ebc902d3c0b7cp+8,
    -0x1.ec5e64dd28efep+8,  -0x1.f0adbe7566a52p+8, -0x1.f19a417fa5536p+7,  -0x1.faee8f10cf5cap-21,
    -0x1.fd353a93d625cp+8,  -0x1.fe6970daa5b97p+8, 0x1.008111918e00cp+9,   0x1.013d65f76f8c4p+7,
    0x1.05d5b5f0fa6dcp+8,   0x1.0741004e2577ep-21, 0x1.0b50422428f4ap+9,   0x1.0f31453ec097ep+8,
    0x1.0f606cbef6eacp+9,   0x1.2bcbf9350c608p+8,  0x1.2c4429bc8bbd2p+9,   0x1.2d571b0bb03eep+9,
    0x1.32bb41f8ded6cp+9,   0x1.3da042ba3a698p+9,  0x1.57aecb7aa5f6cp+7,   0x1.5b9f264998a8p+4,
    0x1.5c05c273c4acep+9,   0x1.5c8e6958d8fep-22,  0x1.643ac05c97bf4p+7,   0x1.6835266f13d08p+8,
    0x1.6b111361e1768p+8,   0x1.80a4921a23b6cp-22, 0x1.83d540d2293ap+4,    0x1.a2ffdd2bdbbbcp+7,
    0x1.a6dd85d3c4a24p+8,   0x1.a9b32cae8beep+8,   0x1.b95ae09301008p+8,   0x1.bb23b125eb984p+8,
    0x1.bc576de74f114p+7,   0x1.be1968e8ca0c4p+7,  0x1.c1e012d79b4f4p+8,   0x1.c2fe206025fd4p+8,
    0x1.ca2397e0d2634p+7,   0x1.caca0d7277e3cp+8,  0x1.d105e01d53f08p+8,   0x1.d1b389406013cp+8,
    0x1.d202d504dad1cp+8,   0x1.d31cfbf5107cp+7,   0x1.e7193f262ff98p+8,   0x1.fb1f43ee6392p+4,
};

}  // namespace exp_test
