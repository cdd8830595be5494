// The Base64-star reader of the encoded connection files: any text is decoded or refused with
// the program's own error, and whatever the writer's form of some bytes is reads back to them.

#include "Base64Star.h"
#include "FuzzSupport.h"
#include "QirException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    try {
        const QByteArray decoded = DecodeBase64Star(input);
        fuzz::check(decoded.size() <= input.size(), "decoding grew the text");
    } catch (const EQirException &) {
    }
    const QByteArray encoded = input.toBase64().replace('=', '*');
    fuzz::check(DecodeBase64Star(encoded) == input, "an encoded text does not read back", QString::fromLatin1(encoded));
    fuzz::check(DecodeBase64Star(encoded + "\r\n") == input, "a closing line end is not ignored");
    return 0;
}
