// The SDK's own text parser, whose objects the page's reader gives (its tests compare the two).
declare module '@aws-sdk/xml-builder/dist-es/xml-parser.js' {
  export function parseXML(xml: string): unknown;
}
