// The bundle's module holds the generator library whole; its factory is the one exported symbol
// the host looks up (QuickLookGeneratorPluginFactory, in main.cpp).
