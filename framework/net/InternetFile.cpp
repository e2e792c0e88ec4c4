/*
 * Takes ownership of the RemoteFile that the handle's calls go to.
 */
#include "framework/net/InternetFile.h"

CInternetFile::CInternetFile(std::unique_ptr<RemoteFile> file) : m_file(std::move(file)) {}

CInternetFile::~CInternetFile() = default;
