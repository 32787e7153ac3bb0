#pragma once
// The names of the plug-in's LV2 side: its two plug-ins (stereo and mono input), the editor's UI,
// the project they belong to and the key of their state. The project's own URNs, built on the CLAP id.

namespace vornaklv2 {

inline constexpr char URI_STEREO[] = "urn:com.quorvel.vornak140";
inline constexpr char URI_MONO[] = "urn:com.quorvel.vornak140:mono";
inline constexpr char URI_UI[] = "urn:com.quorvel.vornak140:ui";
inline constexpr char URI_PROJECT[] = "urn:com.quorvel.vornak140:project";
inline constexpr char URI_STATE_KEY[] = "urn:com.quorvel.vornak140:state";

} // namespace vornaklv2
