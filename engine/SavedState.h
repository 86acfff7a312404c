#pragma once

#include <juce_data_structures/juce_data_structures.h>

// State versions: 7 is written today. Older documents are migrated when loaded.
inline constexpr int currentStateVersion = 7;

// Appends a PARAM child {id, value} unless the tree already holds a child with that id.
void ensureParamChild (juce::ValueTree& tree, const juce::String& parameterId, float defaultValue);
