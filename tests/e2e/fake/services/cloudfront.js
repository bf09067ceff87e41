// CloudFront runs on moto; the fake completes ListDistributions, which moto
// answers whole (no MaxItems or Marker) and with summaries that lack most of
// their members (Aliases, Origins, Comment, Enabled, PriceClass, ...): it asks
// moto for the list and each distribution, and answers the asked page of
// summaries with the members of each distribution's configuration (REST-XML).
import { AwsError, rawXml, restXml, xmlAt, xmlChildren } from '../protocols.js';

const API = '/2020-05-31';
const XMLNS = 'http://cloudfront.amazonaws.com/doc/2020-05-31/';
// The members a summary shares with a distribution's configuration.
const SHARED = new Set(['Aliases', 'Origins', 'DefaultCacheBehavior', 'CacheBehaviors', 'CustomErrorResponses', 'Comment', 'PriceClass',
  'Enabled', 'ViewerCertificate', 'Restrictions', 'WebACLId', 'HttpVersion', 'IsIPV6Enabled', 'Staging']);

async function get(ctx, path) {
  const answer = await ctx.moto({ method: 'GET', path, body: Buffer.alloc(0) });
  if (answer.status !== 200) throw Object.assign(new Error(), { answer });
  return answer.body.toString('utf8');
}

export default {
  name: 'cloudfront',
  hosts: [/^cloudfront\.amazonaws\.com$/],
  protocol: 'rest-xml',
  moto: true,
  routes: [
    { method: 'GET', path: `${API}/distribution`, action: 'ListDistributions' },
    { method: 'GET', path: `${API}/distribution/:Id`, action: 'GetDistribution' },
  ],
  actions: {
    async ListDistributions(input, ctx) {
      const max = input.MaxItems === undefined ? 100 : Number(input.MaxItems);
      if (!Number.isInteger(max) || max < 0) throw new AwsError('InvalidArgument', 'The parameter MaxItems is invalid.');
      let list;
      try {
        list = xmlAt(await get(ctx, `${API}/distribution`), 'DistributionList', 'Items') ?? '';
      } catch (e) {
        if (e.answer) return { __response: e.answer };
        throw e;
      }
      const summaries = xmlChildren(list).map(([, s]) => s.slice(s.indexOf('>') + 1, s.lastIndexOf('</')));
      const ids = summaries.map((s) => xmlAt(s, 'Id'));
      const from = input.Marker ? ids.indexOf(input.Marker) + 1 : 0;
      if (input.Marker && from === 0) throw new AwsError('InvalidArgument', 'The parameter Marker is invalid.');
      const page = summaries.slice(from, from + max);
      // The page's distributions asked of moto at once, answered in the list's order.
      const items = await Promise.all(page.map(async (s) => {
        const config = xmlAt(await get(ctx, `${API}/distribution/${xmlAt(s, 'Id')}`), 'Distribution', 'DistributionConfig');
        const shared = xmlChildren(config).filter(([n]) => SHARED.has(n)).map(([, x]) => x);
        const own = xmlChildren(s).filter(([n]) => !SHARED.has(n)).map(([, x]) => x);
        return `<DistributionSummary>${own.join('')}${shared.join('')}</DistributionSummary>`;
      }));
      const truncated = from + max < summaries.length;
      return restXml('DistributionList', XMLNS, {
        Marker: input.Marker ?? '',
        NextMarker: truncated ? ids[from + page.length - 1] : undefined,
        MaxItems: max,
        IsTruncated: truncated,
        Quantity: items.length,
        Items: items.length ? rawXml(items.join('')) : undefined,
      });
    },
  },
};
