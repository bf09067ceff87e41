// Runs before each test file, ahead of the SDK. In tests the SDK's core comes
// from its Node build, which carries its own XML parser inside
// @aws-sdk/xml-builder rather than importing it from a file that the build's
// plugin could replace (vite.config.ts): its `parseXML` is set to the page's
// reader here, before the SDK's protocols take it, so that every client's
// answers in the tests are read as the page reads them.
import { createRequire } from 'node:module';
import { parseXML } from '../aws/xmlReader';

const require = createRequire(import.meta.url);
const protocols = require.resolve('@aws-sdk/core/protocols');
const builder = createRequire(protocols)('@aws-sdk/xml-builder') as { parseXML: unknown; __pageReader__?: true };
if (!builder.__pageReader__) {
  if (require.cache[protocols]) throw new Error('xmlReader: the SDK was loaded before this setup file ran');
  builder.parseXML = parseXML;
  builder.__pageReader__ = true;
}
