/*
 * Reports a server trust failure as a certificate-errors Internet exception, keeping the whole
 * problem with it.
 */
#include "framework/net/ServerTrust.h"

#include "framework/net/InternetErrors.h"

CServerTrustException::CServerTrustException(TrustProblem problem)
    : CInternetException(ERROR_INTERNET_SEC_CERT_ERRORS, problem.reason), m_problem(std::move(problem))
{
}
