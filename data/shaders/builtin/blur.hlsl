// Gaussian blur: the weighted sum of up to 169 taps around the texel.
// weights[i] = (dx, dy, factor), dx and dy in texels; tex_scale is one texel.
sampler2D sam0 : register(s0);

float3 weights[169];
int size;
float2 tex_scale;

float4 main(float2 tex : TEXCOORD0, float4 vColor : COLOR0) : COLOR
{
    float4 c = float4(0.0, 0.0, 0.0, 0.0);
    for (int i = 0; i < size; i++)
    {
        c += tex2D(sam0, tex + weights[i].xy * tex_scale) * weights[i].z;
    }
    return c * vColor;
}
