#include "editor/Fonts.h"

#include <TaloqFontData.h>

#include <array>
#include <vector>

namespace
{
enum class Family
{
    sans,  // "Segoe UI"
    light, // "Segoe UI Light"
    mono   // "Consolas"
};

// Size factors that bring each stand-in close to the face it replaces: at the same nominal
// height, Open Sans draws about 4 % larger (taller x-height, wider letters) than the design's
// sans faces, and DejaVu Sans Mono advances 10 % further per character than the design's
// monospace face, which would push value texts out of their boxes.
constexpr float sansSizeFactor = 0.96f;
constexpr float lightSizeFactor = 0.96f;
constexpr float monoSizeFactor = 0.91f;

struct Face
{
    Family family;
    bool bold;
    float sizeFactor;
    const char* data;
    int size;
};

// "Segoe UI Light" in bold is the light face made heavier; the semibold cut of the stand-in
// family has about that weight.
const std::array<Face, 6> faceTable { {
    { Family::sans, false, sansSizeFactor, TaloqFontData::OpenSansRegular_ttf, TaloqFontData::OpenSansRegular_ttfSize },
    { Family::sans, true, sansSizeFactor, TaloqFontData::OpenSansBold_ttf, TaloqFontData::OpenSansBold_ttfSize },
    { Family::light, false, lightSizeFactor, TaloqFontData::OpenSansLight_ttf, TaloqFontData::OpenSansLight_ttfSize },
    { Family::light, true, lightSizeFactor, TaloqFontData::OpenSansSemibold_ttf, TaloqFontData::OpenSansSemibold_ttfSize },
    { Family::mono, false, monoSizeFactor, TaloqFontData::DejaVuSansMono_ttf, TaloqFontData::DejaVuSansMono_ttfSize },
    { Family::mono, true, monoSizeFactor, TaloqFontData::DejaVuSansMonoBold_ttf, TaloqFontData::DejaVuSansMonoBold_ttfSize },
} };

// The typefaces, parsed once per process and kept until the framework shuts down.
class EmbeddedTypefaces : private juce::DeletedAtShutdown
{
public:
    EmbeddedTypefaces()
    {
        for (size_t i = 0; i < faceTable.size(); ++i)
            typefaces[i] = juce::Typeface::createSystemTypefaceFor (faceTable[i].data, (size_t) faceTable[i].size);
    }

    ~EmbeddedTypefaces() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr& get (size_t index) const { return typefaces[index]; }

    // A font of a face of the table at a design height. Panels ask for the same few fonts on
    // every frame: the fonts made so far are kept, and a copy of one shares its data instead of
    // being built again.
    juce::Font font (size_t index, float height, float extraKerning)
    {
        const juce::SpinLock::ScopedLockType scopedLock (fontsLock);

        for (const auto& f : fonts)
            if (f.index == index && f.height == height && f.extraKerning == extraKerning)
                return f.font;

        juce::Font made (typefaces[index]);
        made.setHeight (height * faceTable[index].sizeFactor);
        made.setExtraKerningFactor (extraKerning);

        // Heights worked out to fit a width would fill the list: only so many are kept.
        if (fonts.size() < 64)
            fonts.push_back ({ index, height, extraKerning, made });

        return made;
    }

    // Index of the typeface in the table, or -1 when it is not one of ours.
    int indexOf (const juce::Typeface* typeface) const
    {
        for (size_t i = 0; i < typefaces.size(); ++i)
            if (typefaces[i].get() == typeface)
                return (int) i;

        return -1;
    }

    JUCE_DECLARE_SINGLETON (EmbeddedTypefaces, false)

private:
    struct MadeFont
    {
        size_t index;
        float height, extraKerning;
        juce::Font font;
    };

    std::array<juce::Typeface::Ptr, faceTable.size()> typefaces;
    std::vector<MadeFont> fonts;
    juce::SpinLock fontsLock;
};

JUCE_IMPLEMENT_SINGLETON (EmbeddedTypefaces)

Family familyForName (const juce::String& faceName)
{
    if (faceName == "Consolas")
        return Family::mono;

    if (faceName == "Segoe UI Light")
        return Family::light;

    return Family::sans;
}

size_t faceIndex (Family family, bool bold)
{
    for (size_t i = 0; i < faceTable.size(); ++i)
        if (faceTable[i].family == family && faceTable[i].bold == bold)
            return i;

    return 0;
}

juce::Font makeFont (size_t index, float height, float extraKerning)
{
    return EmbeddedTypefaces::getInstance()->font (index, height, extraKerning);
}

// The table row of a font made here; fonts made elsewhere count as the plain sans face.
size_t rowOf (const juce::Font& font)
{
    const int index = EmbeddedTypefaces::getInstance()->indexOf (font.getTypefacePtr().get());
    return index < 0 ? 0 : (size_t) index;
}
} // namespace

juce::Font resolveFont (const juce::String& faceName, float height, int styleFlags, float extraKerning)
{
    const bool bold = (styleFlags & juce::Font::bold) != 0;
    return makeFont (faceIndex (familyForName (faceName), bold), height, extraKerning);
}

float designHeightOf (const juce::Font& font)
{
    return font.getHeight() / faceTable[rowOf (font)].sizeFactor;
}

juce::Font withFontHeight (const juce::Font& font, float height)
{
    const size_t row = rowOf (font);
    return makeFont (row, height, font.getExtraKerningFactor());
}

juce::Font withFontStyle (const juce::Font& font, int styleFlags)
{
    const size_t row = rowOf (font);
    const bool bold = (styleFlags & juce::Font::bold) != 0;
    return makeFont (faceIndex (faceTable[row].family, bold), designHeightOf (font), font.getExtraKerningFactor());
}

bool isEmbeddedTypeface (const juce::Typeface* typeface)
{
    return typeface != nullptr && EmbeddedTypefaces::getInstance()->indexOf (typeface) >= 0;
}

juce::Font makeTitleFont() { return resolveFont ("Segoe UI", 16.0f, juce::Font::bold, 0.12f); }
juce::Font makeLightFont() { return resolveFont ("Segoe UI Light", 13.0f, juce::Font::plain, 0.06f); }
juce::Font makeValueFont() { return resolveFont ("Consolas", 13.0f, juce::Font::bold); }
juce::Font makeSansFont (float height, float kerning) { return resolveFont ("Segoe UI", height, juce::Font::bold, kerning); }

juce::Font makeMonoFont (float height, int styleFlags)
{
    return withFontStyle (withFontHeight (makeValueFont(), height), styleFlags);
}
