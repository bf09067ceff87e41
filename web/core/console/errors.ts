// How console pages turn a failure into the text of their red banner.
//
// An answer that is not the service's own (the HTML error page of a proxy, a
// front end or a wrong endpoint, plain text, a body without an error in it)
// reaches the page as whatever the SDK made of it: "@aws-sdk XML parse error:
// mismatched tags ...", a JSON parser's "Unexpected identifier", a hint about a
// hidden field, or the bare "UnknownError". The banner says in plain words
// what happened instead: the HTTP status and that the answer was not the
// service's. Nothing of the answer's body is quoted: a page that echoes the
// request could hold its credentials.

const REASONS: Record<number, string> = {
  200: 'OK',
  301: 'Moved Permanently',
  302: 'Found',
  307: 'Temporary Redirect',
  308: 'Permanent Redirect',
  400: 'Bad Request',
  401: 'Unauthorized',
  403: 'Forbidden',
  404: 'Not Found',
  405: 'Method Not Allowed',
  407: 'Proxy Authentication Required',
  408: 'Request Timeout',
  409: 'Conflict',
  413: 'Content Too Large',
  429: 'Too Many Requests',
  500: 'Internal Server Error',
  501: 'Not Implemented',
  502: 'Bad Gateway',
  503: 'Service Unavailable',
  504: 'Gateway Timeout'
};

type Fields = Record<string, unknown>;

const isRecord = (v: unknown): v is Fields => typeof v === 'object' && v !== null;

function messageOf(error: unknown): string {
  if (isRecord(error) && 'message' in error) {
    const message = error.message;
    if (typeof message === 'string') return message;
  }
  return '';
}

function statusOf(error: Fields): number | undefined {
  const fromMetadata = isRecord(error.$metadata) ? error.$metadata.httpStatusCode : undefined;
  if (typeof fromMetadata === 'number') return fromMetadata;
  const fromResponse = isRecord(error.$response) ? error.$response.statusCode : undefined;
  return typeof fromResponse === 'number' ? fromResponse : undefined;
}

function contentTypeOf(error: Fields): string {
  const headers = isRecord(error.$response) ? error.$response.headers : undefined;
  if (!isRecord(headers)) return '';
  for (const [name, value] of Object.entries(headers)) if (name.toLowerCase() === 'content-type' && typeof value === 'string') return value.toLowerCase();
  return '';
}

function bodyOf(error: Fields): string {
  if (typeof error.$responseBodyText === 'string') return error.$responseBodyText;
  const body = isRecord(error.$response) ? error.$response.body : undefined;
  return typeof body === 'string' ? body : '';
}

/** What the answer was, as far as its type and first characters tell. */
function answerKind(error: Fields): 'an HTML page' | 'plain text' | undefined {
  const type = contentTypeOf(error);
  const body = bodyOf(error).trimStart().slice(0, 64).toLowerCase();
  if (type.includes('html') || body.startsWith('<!doctype html') || body.startsWith('<html')) return 'an HTML page';
  if (type.startsWith('text/plain') || (body !== '' && !body.startsWith('<') && !body.startsWith('{'))) return 'plain text';
  return undefined;
}

/** The SDK could not read the answer at all: no parser took it. */
function unreadable(error: Fields): boolean {
  if ('$fault' in error) return false;
  const message = messageOf(error);
  return error.name === 'SyntaxError' || message.startsWith('@aws-sdk XML parse error') || message.includes('Deserialization error:');
}

/** The SDK read the answer but found no error code or message of the service in it. */
function unnamed(error: Fields): boolean {
  if (!('$fault' in error)) return false;
  const message = messageOf(error);
  return message === '' || message === 'Unknown' || message === 'UnknownError';
}

const httpStatus = (status: number | undefined) =>
  status === undefined ? 'The answer' : `HTTP ${status}${REASONS[status] ? ` ${REASONS[status]}` : ''}`;

/**
 * The banner text of an answer that is not the service's own error, or
 * undefined for any other failure (a service error, a refusal of the shell,
 * a failure of the page's own).
 */
export function foreignAnswerText(error: unknown): string | undefined {
  if (!isRecord(error) || !(isRecord(error.$metadata) || isRecord(error.$response))) return undefined;
  const status = statusOf(error);
  const head = httpStatus(status);
  const said = status === undefined ? ' was' : ': the answer was';
  if (unreadable(error)) {
    const kind = answerKind(error);
    if (kind === 'an HTML page') return `${head}${said} an HTML page, not the service's (a proxy or a wrong endpoint answered).`;
    if (kind === 'plain text') return `${head}${said} plain text, not the service's (a proxy or a wrong endpoint answered).`;
    return `${head}${said} not in the service's format.`;
  }
  if (unnamed(error)) {
    if (answerKind(error) === 'an HTML page') return `${head}${said} an HTML page, not the service's (a proxy or a wrong endpoint answered).`;
    const name = typeof error.name === 'string' && error.name !== 'Unknown' && error.name !== 'UnknownError' && error.name !== 'Error' ? error.name : '';
    return name !== '' ? `${head}: ${name}, without a message of the service.` : `${head}: the answer held no error of the service.`;
  }
  return undefined;
}

/**
 * The error as text: its name, ": " and its message for an error record
 * ("AccessDenied: Access Denied"), the value itself for anything else; an
 * answer that is not the service's is told in plain words.
 */
export function errorAsText(error: unknown): string {
  const foreign = foreignAnswerText(error);
  if (foreign !== undefined) return foreign;
  if (isRecord(error) && 'message' in error) {
    const name = error.name;
    const message = messageOf(error);
    const title = typeof name === 'string' && name !== '' ? name : 'Error';
    return message === '' ? title : `${title}: ${message}`;
  }
  return String(error);
}

/** The error's message, or the error as text when it has none; an answer that is not the service's is told in plain words. */
export function errorMessage(error: unknown): string {
  const foreign = foreignAnswerText(error);
  if (foreign !== undefined) return foreign;
  const message = messageOf(error);
  return message !== '' ? message : errorAsText(error);
}
