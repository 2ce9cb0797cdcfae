/* playsound_loop.cpp: the smallest Windows program that plays the way the
 * bench plays its bursts, for telling the sound path's gaps from the
 * bench program's: COUNT in-memory WAV images of 0.5 s, each with
 * PlaySoundA SND_MEMORY | SND_SYNC right after the one before. The image
 * holds a constant level of 1000 on both channels, so any silence the
 * sink plays inside it is a gap of the sound path (playback_gaps.py finds
 * them in a recording of the sink's monitor).
 *
 *   playsound_loop COUNT
 *
 * Built and run by scripts/playback-gaps.sh; nothing of the project is
 * linked. Exit status 0; 2 for a bad COUNT. */
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const unsigned kFrames = 22050;   /* 0.5 s, 44,100 Hz, 2 x 16 bit */
unsigned char image[44 + 4 * kFrames];

void Put32(unsigned char* p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void BuildImage(void)
{
    std::memcpy(image, "RIFF", 4);
    Put32(image + 4, 36 + 4 * kFrames);
    std::memcpy(image + 8, "WAVEfmt ", 8);
    Put32(image + 16, 16);
    image[20] = 1;                   /* PCM */
    image[22] = 2;                   /* channels */
    Put32(image + 24, 44100);
    Put32(image + 28, 44100 * 4);
    image[32] = 4;                   /* block align */
    image[34] = 16;                  /* bits */
    std::memcpy(image + 36, "data", 4);
    Put32(image + 40, 4 * kFrames);
    for (unsigned i = 0; i < 2 * kFrames; i++) {
        image[44 + 2 * i] = 1000 & 0xFF;
        image[45 + 2 * i] = 1000 >> 8;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc == 2 ? std::atoi(argv[1]) : 0;
    if (count <= 0) {
        std::fprintf(stderr, "usage: playsound_loop COUNT\n");
        return 2;
    }
    BuildImage();
    for (int i = 0; i < count; i++)
        PlaySoundA(reinterpret_cast<LPCSTR>(image), nullptr, SND_MEMORY | SND_SYNC);
    std::printf("played %d\n", count);
    return 0;
}
